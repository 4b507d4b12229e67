#!/usr/bin/env bash
# Leak check of the plug-in's whole life (tests/reliability/lifecycle.cpp) with LeakSanitizer: the
# ASan-built module loaded into the ASan-built host, initialised, instances drawing in both target
# modes, torn down, deinitialised and unloaded, twice. Any leak fails the run at process exit.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/sanitizer-env.sh
bash scripts/build-sanitized.sh asan splinterix-lifecycle splinterix_plugin
build-asan/tests/reliability/splinterix-lifecycle "build-asan/Vyr FX Splinterix.so"
echo "test-leaks: no leaks"
