#!/usr/bin/env bash
# Configures and builds one flavour of the project from its preset in CMakePresets.json.
# Usage: scripts/build.sh linux|windows [extra cmake args...]
#   linux: build/ (module, tools, tests); windows: build-win/ (the DLL and its Wine test host)
set -euo pipefail
cd "$(dirname "$0")/.."
flavour=${1:?linux or windows}; shift || true
case "$flavour" in
  linux|windows) preset=$flavour ;;
  *) echo "unknown flavour $flavour" >&2; exit 2 ;;
esac
cmake --preset "$preset" "$@" >/dev/null
cmake --build --preset "$preset" -j "$(nproc)"
