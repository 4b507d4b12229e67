#!/usr/bin/env bash
# Configures and builds a sanitizer flavour with clang-14, in its own folder (presets asan, tsan).
# Usage: scripts/build-sanitized.sh asan|tsan [targets...]
#   asan: AddressSanitizer + UndefinedBehaviorSanitizer (LeakSanitizer included), build-asan
#   tsan: ThreadSanitizer, build-tsan
set -euo pipefail
cd "$(dirname "$0")/.."
flavour=${1:?asan or tsan}; shift || true
case "$flavour" in
  asan|tsan) ;;
  *) echo "unknown flavour $flavour" >&2; exit 2 ;;
esac
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --preset "$flavour" >/dev/null
cmake --build --preset "$flavour" -j "$(nproc)" "${targets[@]}"
