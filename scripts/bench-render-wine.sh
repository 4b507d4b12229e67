#!/usr/bin/env bash
# Times splinterix-render.exe under Wine against the Linux tool, in one run on one machine: a
# 1080p render of the test picture to HAP (.mov, --codec hap) and to MP4 (H.264 at the tool's
# settings), each by the Linux tool, by the Windows tool under Wine with the npm Windows ffmpeg,
# and by each ffmpeg alone encoding the same frames (raw RGBA from a file, the tool's codec
# arguments). A fresh prefix, home and Xvfb display of its own.
# Usage: scripts/bench-render-wine.sh [seconds, default 10]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-10}
size=1920x1080
linux_tool=build/tools/splinterix-render/splinterix-render
windows_tool=build-win/tools/splinterix-render/splinterix-render.exe
[ -x "$linux_tool" ] || bash scripts/build.sh linux >/dev/null
[ -f "$windows_tool" ] || bash scripts/build.sh windows >/dev/null
bash scripts/fetch-windows-ffmpeg.sh build-win/ffmpeg >/dev/null
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
root=$(pwd)

work=$(mktemp -d "${TMPDIR:-/tmp}/splx-bench-wine.XXXXXX")
xvfb_pid=""
cleanup() {
  WINEPREFIX="$work/prefix" "$wineserver" -k 2>/dev/null || true
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
export HOME="$work/home" WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
mkdir -p "$HOME"
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")"
"$wine" wineboot -i </dev/null >/dev/null 2>&1
export SPLX_FFMPEG SPLX_FFPROBE
SPLX_FFMPEG=$(winepath -w "$root/build-win/ffmpeg/ffmpeg.exe")
SPLX_FFPROBE=$(winepath -w "$root/build-win/ffmpeg/ffprobe.exe")

# Wall-clock seconds of a command, which must succeed.
timed() {
  local start=$SECONDS started
  started=$(date +%s.%N)
  "$@" </dev/null >/dev/null 2>"$work/last.err" || { cat "$work/last.err" >&2; echo "bench-render-wine: $* failed" >&2; exit 1; }
  echo "$(date +%s.%N) - $started" | bc | xargs printf '%.1f'
}
render=(--size "$size" --duration "$seconds")
cd "$work"
linux_hap=$(timed "$root/$linux_tool" "${render[@]}" --codec hap linux.mov)
wine_hap=$(timed "$wine" "$root/$windows_tool" "${render[@]}" --codec hap wine.mov)
linux_mp4=$(timed "$root/$linux_tool" "${render[@]}" linux.mp4)
wine_mp4=$(timed "$wine" "$root/$windows_tool" "${render[@]}" wine.mp4)
# The frames the tools drew, raw, for the encoders alone.
ffmpeg -v error -y -i linux.mov -f rawvideo -pix_fmt rgba frames.rgba
raw=(-v error -y -f rawvideo -pix_fmt rgba -s "$size" -r 30 -i frames.rgba)
hap=(-c:v hap -format hap)
h264=(-c:v libx264 -preset medium -crf 18 -pix_fmt yuv420p)
win_hap=$(timed "$wine" "$root/build-win/ffmpeg/ffmpeg.exe" "${raw[@]}" "${hap[@]}" alone-win.mov)
win_mp4=$(timed "$wine" "$root/build-win/ffmpeg/ffmpeg.exe" "${raw[@]}" "${h264[@]}" alone-win.mp4)
lin_hap=$(timed ffmpeg "${raw[@]}" "${hap[@]}" alone-linux.mov)
lin_mp4=$(timed ffmpeg "${raw[@]}" "${h264[@]}" alone-linux.mp4)
frames=$((seconds * 30))
printf '%-34s %8s %8s\n' "${size}, ${frames} frames (s)" HAP MP4
printf '%-34s %8s %8s\n' "Linux tool" "$linux_hap" "$linux_mp4"
printf '%-34s %8s %8s\n' "Windows tool under Wine" "$wine_hap" "$wine_mp4"
printf '%-34s %8s %8s\n' "Windows ffmpeg alone under Wine" "$win_hap" "$win_mp4"
printf '%-34s %8s %8s\n' "Linux ffmpeg alone" "$lin_hap" "$lin_mp4"
