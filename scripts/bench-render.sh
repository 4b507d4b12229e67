#!/usr/bin/env bash
# Times splinterix-render's video pipeline against its parts, in one run on one machine:
#   job     a 1080p clip in, the effect, a 1080p H.264 MP4 out (decode, draw, read back, encode);
#   effect  the same frames drawn with no decoding, no read-back and no encoding (--at: a still);
#   encode  ffmpeg alone encoding the job's frames with the tool's own H.264 settings.
# The job should take no longer than 1.25 x effect + encode.
# Usage: scripts/bench-render.sh [seconds, default 10] [WxH, default 1920x1080]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-10}
size=${2:-1920x1080}
render=${RENDER:-build/tools/splinterix-render/splinterix-render}
[ -x "$render" ] || { echo "build splinterix-render first: cmake --build build --target splinterix-render" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fps=30
frames=$((seconds * fps))
now() { date +%s.%N; }
calc() { awk "BEGIN { print $1 }"; }

ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=$size:rate=$fps" -t "$seconds" -c:v libx264 -preset ultrafast \
  -pix_fmt yuv420p "$work/clip.mp4"

t0=$(now)
"$render" --frames "$frames" "$work/clip.mp4" "$work/job.mp4" >/dev/null
t1=$(now)
"$render" --size "$size" --fps "$fps" --at "$(calc "($frames - 1) / $fps")" "$work/effect.png" >/dev/null
t2=$(now)
# The job's own frames, decoded beforehand so that only the encoder is timed.
ffmpeg -nostdin -v error -y -i "$work/job.mp4" -f rawvideo -pix_fmt rgba "$work/frames.rgba"
t3=$(now)
ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt rgba -s "$size" -framerate "$fps" -i "$work/frames.rgba" \
  -vf "vflip,scale=out_color_matrix=bt709:out_range=tv,format=yuv420p" -c:v libx264 -preset medium -crf 18 \
  -f mp4 "$work/encoded.mp4"
t4=$(now)

job=$(calc "$t1 - $t0")
effect=$(calc "$t2 - $t1")
encode=$(calc "$t4 - $t3")
budget=$(calc "1.25 * $effect + $encode")
printf '%d frames of %s at %d fps\n' "$frames" "$size" "$fps"
printf 'job (decode, draw, read back, encode): %.1f s (%.2f fps)\n' "$job" "$(calc "$frames / $job")"
printf 'effect alone:                          %.1f s (%.2f fps)\n' "$effect" "$(calc "$frames / $effect")"
printf 'ffmpeg encode alone:                   %.1f s\n' "$encode"
printf 'budget 1.25 x effect + encode:         %.1f s -> job is %.2f of it\n' "$budget" "$(calc "$job / $budget")"
