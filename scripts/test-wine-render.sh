#!/usr/bin/env bash
# Runs the Windows pieces of splinterix-render under Wine: child processes (their UTF-16 command
# lines, pipes, the job that ends them with the tool), the private part files (replacing a file,
# a file another program holds), where ffmpeg is looked for, the fonts folder, Ctrl-C, the WGL
# context of a hidden window and the cross-built libpng and FreeType. A fresh prefix and home per
# run, an Xvfb display of its own, from a folder whose path has spaces, accents and an emoji. Passes when
# the check exits 0 with its closing line "platform-check: N passed, 0 failed".
# Usage: scripts/test-wine-render.sh [windows build folder, default build-win]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-win}
if [ "$build" = build-win ]; then
  bash scripts/build.sh windows
else
  cmake --build "$build"
fi
check="$build/tests/wine/splinterix-render-platform-check.exe"
[ -f "$check" ] || { echo "test-wine-render: missing $check" >&2; exit 1; }
wine=$(command -v wine64 || true)
[ -n "$wine" ] || wine=/usr/lib/wine/wine64
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
[ -x "$wine" ] || { echo "test-wine-render: wine64 is not installed (scripts/install-deps.sh wine)" >&2; exit 1; }

started=$SECONDS
work=$(mktemp -d "${TMPDIR:-/tmp}/splx-wine-render.XXXXXX")
xvfb_pid=""
cleanup() {
  if [ -d "$work/prefix" ]; then WINEPREFIX="$work/prefix" "$wineserver" -k 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

export LANG=C.UTF-8 LC_ALL=C.UTF-8
export HOME="$work/home" WINEPREFIX="$work/prefix" WINELOADER="$wine"
export USER="Jürgen Öst" LOGNAME="Jürgen Öst"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
mkdir -p "$HOME/Documents"
tools="$work/Render Tools Ünïcødé 🎬"
mkdir -p "$tools"
cp "$check" "$tools/"

# Xvfb picks a free display itself and writes its number to fd 3.
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || { cat "$work/xvfb.log" >&2; echo "test-wine-render: Xvfb did not start" >&2; exit 1; }
  sleep 0.1
done
[ -s "$work/display" ] || { echo "test-wine-render: Xvfb gave no display" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"

t0=$SECONDS
timeout 300 "$wine" wineboot -i </dev/null >"$work/wineboot.log" 2>&1 || {
  cat "$work/wineboot.log" >&2; echo "test-wine-render: the prefix could not be made" >&2; exit 1; }
echo "test-wine-render: prefix made in $((SECONDS - t0)) s"
# Wine draws its own fonts from outside the prefix; a real Windows has Tahoma in its fonts folder.
cp /usr/share/wine/fonts/tahoma.ttf "$WINEPREFIX/drive_c/windows/Fonts/"

rc=0
(cd "$tools" && timeout 300 "$wine" "$tools/splinterix-render-platform-check.exe" </dev/null) \
  >"$work/out.txt" 2>"$work/err.txt" || rc=$?
tr -d '\r' <"$work/out.txt" >"$work/check.txt"
cat "$work/check.txt"
summary=$(grep -E '^platform-check: [0-9]+ passed, [0-9]+ failed$' "$work/check.txt" | tail -n1 || true)
echo "test-wine-render: exit code $rc; whole run $((SECONDS - started)) s"
if [ "$rc" -ne 0 ] || [ -z "$summary" ] || ! [[ "$summary" =~ \ 0\ failed$ ]]; then
  if [ -s "$work/err.txt" ]; then echo "-- wine stderr:" >&2; tr -d '\r' <"$work/err.txt" | tail -n 40 >&2; fi
  echo "test-wine-render: the Windows pieces failed" >&2
  exit 1
fi
