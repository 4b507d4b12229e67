#!/usr/bin/env bash
# The whole test suite under AddressSanitizer + UndefinedBehaviorSanitizer (leaks included), and
# the threaded tests (slice service with several sources and handles, files read while rewritten, parameters set
# from other threads while frames render) under ThreadSanitizer. Zero reports. The threaded tests
# are the ones labelled "threaded" (tests/test_labels.cmake); a label entry that matches no test
# fails the selection, and so does a selection of none.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/sanitizer-env.sh

started=$SECONDS
bash scripts/build-sanitized.sh asan
(cd build-asan && ctest --output-on-failure -j "$(nproc)")
echo "test-sanitizers: ASan+UBSan suite passed ($((SECONDS - started)) s so far)"

bash scripts/build-sanitized.sh tsan splinterix_tests
# The test list is read from the binary, so only the threaded tests run.
(cd build-tsan && "${tsan_env[@]}" ctest --output-on-failure -j "$(nproc)" -L '^threaded$' --no-tests=error)
echo "test-sanitizers: TSan threaded tests passed; $((SECONDS - started)) s in all"
