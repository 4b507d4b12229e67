#!/usr/bin/env bash
# Configures and builds a sanitizer flavour with clang-14, in its own folder.
# Usage: scripts/build-sanitized.sh asan|tsan [targets...]
#   asan: AddressSanitizer + UndefinedBehaviorSanitizer (LeakSanitizer included), build-asan
#   tsan: ThreadSanitizer, build-tsan
set -euo pipefail
cd "$(dirname "$0")/.."
flavour=${1:?asan or tsan}; shift || true
case "$flavour" in
  asan) sanitize=address,undefined ;;
  tsan) sanitize=thread ;;
  *) echo "unknown flavour $flavour" >&2; exit 2 ;;
esac
build=build-$flavour
CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSPLX_SANITIZE="$sanitize" -DSPLX_WERROR=ON >/dev/null
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build "$build" -j "$(nproc)" "${targets[@]}"
