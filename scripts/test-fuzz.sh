#!/usr/bin/env bash
# Builds the libFuzzer targets (clang-14, AddressSanitizer and UndefinedBehaviorSanitizer) and runs
# each one for a bounded time, one worker at a time. Seeds: fuzz/seeds, examples/ and the real host
# files in ../shared/hostfiles, read from there at run time. Any crash, sanitizer report, leak or
# hang fails the run; the input that caused it is kept in build-fuzz/findings/.
# Usage: scripts/test-fuzz.sh [seconds per target, default 30]
# The long run documented in RELIABILITY.md:
#   FUZZ_RUNS=10000000 FUZZ_MAX_LEN=8192 FUZZ_CORPUS=/tmp/splx-corpus scripts/test-fuzz.sh 0
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
runs=${FUZZ_RUNS:--1}
max_len=${FUZZ_MAX_LEN:-0}  # 0: libFuzzer takes the size of the largest seed
build=build-fuzz  # the fuzz preset's folder
hostfiles=../shared/hostfiles

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)" --target fuzz_screen_setup fuzz_decode_entities fuzz_slice_boxes

work=$(mktemp -d "${TMPDIR:-/tmp}/splx-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT
corpus=${FUZZ_CORPUS:-$work/corpus}
mkdir -p "$corpus"/{screen_setup,decode_entities,slice_boxes} "$work/artifacts" "$build/findings"

# Screen-setup texts: our fixtures, the example, the host's real files when present.
xml=(fuzz/seeds/screen_setup/* examples/*.xml)
if [ -d "$hostfiles" ]; then
  xml+=("$hostfiles"/*.xml)
else
  echo "test-fuzz: the host's own files are not seeds: $hostfiles (the shared folder beside the checkout) is absent"
fi
cp "${xml[@]}" "$corpus/screen_setup/"
cp fuzz/seeds/decode_entities/* "$corpus/decode_entities/"
# Box seeds: a request header (48 zero bytes: all host slices in a 1920 x 1080 view, see
# fuzz/slice_boxes_fuzz.cpp) in front of each text.
for f in "${xml[@]}"; do
  { head -c 48 /dev/zero; cat "$f"; } >"$corpus/slice_boxes/$(basename "$f")"
done

status=0
for target in screen_setup decode_entities slice_boxes; do
  args=(-dict=fuzz/xml.dict -timeout=10 -error_exitcode=77 -print_final_stats=1
        -artifact_prefix="$work/artifacts/$target-" -runs="$runs")
  [ "$seconds" -gt 0 ] && args+=(-max_total_time="$seconds")
  [ "$max_len" -gt 0 ] && args+=(-max_len="$max_len")
  started=$SECONDS
  rc=0
  "$build/fuzz/fuzz_$target" "${args[@]}" "$corpus/$target" >"$work/$target.log" 2>&1 || rc=$?
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$target.log")
  cover=$(grep -o 'DONE *cov: [0-9]* ft: [0-9]*' "$work/$target.log" | tail -n1 | sed 's/DONE *//' || true)
  files=$(find "$corpus/$target" -type f | wc -l)
  bytes=$(du -sb "$corpus/$target" | cut -f1)
  echo "test-fuzz: $target: ${execs:-?} runs in $((SECONDS - started)) s, ${cover:-cov: ?}," \
    "corpus $files files / $bytes bytes, exit $rc"
  if [ "$rc" -ne 0 ]; then
    grep -E 'ERROR|SUMMARY|runtime error|Test unit written|deadly signal|timeout' "$work/$target.log" | head -n 20 >&2 || true
    tail -n 40 "$work/$target.log" >&2
    cp "$work"/artifacts/"$target"-* "$build/findings/" 2>/dev/null || true
    echo "test-fuzz: $target found a fault; the input is in $build/findings/" >&2
    status=1
  fi
done
exit $status
