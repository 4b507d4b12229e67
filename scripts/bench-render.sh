#!/usr/bin/env bash
# Times splinterix-render's video pipeline against its parts, in one run on one machine:
#   job     a 1080p clip in, the effect, a 1080p H.264 MP4 out (decode, draw, read back, encode);
#   effect  the same frames drawn with no decoding, no read-back and no encoding (--at: a still);
#   encode  ffmpeg alone encoding the job's frames with the tool's own H.264 settings.
# The job should take no longer than 1.25 x effect + encode.
# Usage: scripts/bench-render.sh [seconds, default 10] [WxH, default 1920x1080]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/bench-render-env.sh "$@"

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
timed job "$render" --frames "$frames" "$work/clip.mp4" "$work/job.mp4"
timed effect "$render" --size "$size" --fps "$fps" --at "$(calc "($frames - 1) / $fps")" "$work/effect.png"
# The job's own frames, decoded beforehand so that only the encoder is timed.
ffmpeg -nostdin -v error -y -i "$work/job.mp4" -f rawvideo -pix_fmt rgba "$work/frames.rgba"
timed encode ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt rgba -s "$size" -framerate "$fps" \
  -i "$work/frames.rgba" -vf "vflip,scale=out_color_matrix=bt709:out_range=tv,format=yuv420p" -c:v libx264 \
  -preset medium -crf 18 -f mp4 "$work/encoded.mp4"
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

job=$(wall job)
effect=$(wall effect)
encode=$(wall encode)
budget=$(calc "1.25 * $effect + $encode")
printf '%d frames of %s at %d fps (load average %s before, %s after)\n' "$frames" "$size" "$fps" \
  "$load_before" "$load_after"
printf 'job (decode, draw, read back, encode): %.1f s (%.2f fps), %.1f processor-s\n' "$job" \
  "$(calc "$frames / $job")" "$(cpu job)"
printf 'effect alone:                          %.1f s (%.2f fps), %.1f processor-s\n' "$effect" \
  "$(calc "$frames / $effect")" "$(cpu effect)"
printf 'ffmpeg encode alone:                   %.1f s, %.1f processor-s\n' "$encode" "$(cpu encode)"
printf 'budget 1.25 x effect + encode:         %.1f s -> job is %.2f of it\n' "$budget" "$(calc "$job / $budget")"
# What the machine spent on the job beyond the effect and the encoder: decoding, copies, pipes.
printf 'job processor-s / (effect + encode):   %.2f\n' "$(calc "$(cpu job) / ($(cpu effect) + $(cpu encode))")"
