#!/usr/bin/env bash
# Slice reader benchmark: MB/s of readScreenSetup and of pugixml side by side on generated 8 MiB
# and 48 MiB screen-setup texts, then instructions per input byte of both under callgrind.
# Fails when the reader needs more than 25 instructions per byte (callgrind counts are exact; the
# MB/s figures depend on the machine and its load, so they are shown, not checked).
# Usage: scripts/bench-slices.sh [build folder, default build-bench: the bench preset's]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
cmake --preset bench -B "$build" >/dev/null
cmake --build "$build" --target slices_bench
bench="$build/bench/slices_bench"

echo "== throughput (best of several runs)"
"$bench"

echo
echo "== instructions per input byte (valgrind --tool=callgrind, the read alone)"
max_per_byte=25
status=0
out=$(mktemp -d "${TMPDIR:-/tmp}/splx-callgrind.XXXXXX")
trap 'rm -rf "$out"' EXIT
for mib in 8 48; do
  for who in reader pugixml; do
    # Only the read is counted: collection is on inside runReader / runPugixml.
    function=run${who^}
    bytes=$(valgrind --tool=callgrind --callgrind-out-file="$out/$who.$mib" --collect-atstart=no \
              "--toggle-collect=*${function}*" "$bench" --once "$who" "$mib" 2>/dev/null | awk '{print $2}')
    instructions=$(awk '/^(summary|totals):/ {print $2; exit}' "$out/$who.$mib")
    awk -v w="$who" -v m="$mib" -v i="$instructions" -v b="$bytes" \
      'BEGIN { printf "%3d MiB  %-8s %14d instructions  %6.2f per byte\n", m, w, i, i / b }'
    if [ "$who" = reader ] && ! awk -v i="$instructions" -v b="$bytes" -v m="$max_per_byte" 'BEGIN { exit !(i <= m * b) }'; then
      echo "the reader needs more than $max_per_byte instructions per byte" >&2
      status=1
    fi
  done
done
exit $status
