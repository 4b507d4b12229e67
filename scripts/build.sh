#!/usr/bin/env bash
# Configures and builds one flavour of the project.
# Usage: scripts/build.sh linux|windows|macos [extra cmake args...]
#   macos: the universal bundle in build-macos/ (scripts/build-macos-bundle.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
flavour=${1:?linux, windows or macos}; shift || true
jobs=$(nproc)
case "$flavour" in
  linux)
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSPLX_WERROR=ON "$@" >/dev/null
    cmake --build build -j "$jobs" ;;
  windows)
    cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
      -DCMAKE_BUILD_TYPE=Release -DSPLX_WERROR=ON "$@" >/dev/null
    cmake --build build-win -j "$jobs" ;;
  macos)
    bash scripts/build-macos-bundle.sh "$@" ;;
  *) echo "unknown flavour $flavour" >&2; exit 2 ;;
esac
