#!/usr/bin/env bash
# The bounded stress run (tests/reliability/stress.cpp): 8 instances rendering in turn in both
# target modes on two preset files, 2 threads setting parameters at random, both files rewritten every 50 ms,
# instances replaced, a FIFO as a preset file (refused unopened), and the unload at the end. It runs in
# the plain build and under ASan+UBSan and TSan, each for the given time.
# Usage: scripts/test-stress.sh [seconds per build, default 20]
# The documented long run: scripts/test-stress.sh 600
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/sanitizer-env.sh
seconds=${1:-20}
seed=${STRESS_SEED:-$RANDOM}

cmake --preset linux >/dev/null
cmake --build --preset linux -j "$(nproc)" --target splinterix-stress
bash scripts/build-sanitized.sh asan splinterix-stress
bash scripts/build-sanitized.sh tsan splinterix-stress

run() {
  local name=$1; shift
  echo "test-stress: $name, seed $seed"
  if ! "$@" --seconds "$seconds" --seed "$seed"; then
    echo "test-stress: the $name run failed (repeat it with STRESS_SEED=$seed)" >&2
    exit 1
  fi
}
run "plain build" build/tests/reliability/splinterix-stress
run "ASan+UBSan build" build-asan/tests/reliability/splinterix-stress
run "TSan build" "${tsan_env[@]}" build-tsan/tests/reliability/splinterix-stress
