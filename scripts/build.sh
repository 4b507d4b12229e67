#!/usr/bin/env bash
# Configures and builds one flavour of the project from its preset in CMakePresets.json.
# Usage: scripts/build.sh linux|windows|macos [extra cmake args...]
#   linux: build/ (module, tools, tests); windows: build-win/ (the DLL, its Wine test host and the
#   render tool's Windows pieces);
#   macos: the universal bundle in build-macos/ (scripts/build-macos-bundle.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
flavour=${1:?linux, windows or macos}; shift || true
case "$flavour" in
  linux|windows) preset=$flavour ;;
  macos) exec bash scripts/build-macos-bundle.sh "$@" ;;
  *) echo "unknown flavour $flavour" >&2; exit 2 ;;
esac
# The Windows tool's C libraries, cross-built once per build folder (the script itself checks the
# archive for newer versions when run directly).
if [ "$flavour" = windows ] && [ ! -f build-win/deps/root/.built ]; then
  bash scripts/fetch-windows-libs.sh build-win/deps
fi
cmake --preset "$preset" "$@" >/dev/null
cmake --build --preset "$preset" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
