#!/usr/bin/env bash
# Everything a fresh Debian machine needs to build and run all tests. Run as root the first time,
# so that missing packages can be installed.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh test
if [ ! -d ../shared/hostfiles ]; then
  echo "note: ../shared/hostfiles is absent, so the tests on the host's own files skip and fuzzing"
  echo "      starts from our own seeds only"
fi

echo "== Linux build and tests"
# The benchmarks are built too (not run: their figures are taken by hand), so that they keep up.
bash scripts/build.sh linux -DSPLX_BENCH=ON
(cd build && ctest --output-on-failure -j "$(nproc)")
bash scripts/check-linux-deps.sh
bash scripts/check-notices.sh

echo "== Windows DLL"
bash scripts/build.sh windows
bash scripts/check-dll-exports.sh "build-win/Vyr FX Splinterix.dll"

for extra in scripts/test-*.sh; do
  [ -e "$extra" ] || continue
  echo "== $(basename "$extra" .sh)"
  bash "$extra"
done
echo "all tests passed"
