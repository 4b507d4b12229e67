#!/usr/bin/env bash
# Times splinterix-render on a VJ's clip format and split as a render farm splits it, in one run
# on one machine:
#   job     a 1080p clip in, the effect, a HAP Alpha .mov out (the tool's default for .mov);
#   effect  the same frames drawn with no decoding, no read-back and no encoding (--at: a still);
#   encode  ffmpeg alone encoding the job's frames to HAP Alpha with the tool's arguments;
#   halves  the same job as two --range halves run at once, then joined without re-encoding
#           (ffmpeg's concat demuxer, -c copy); the joined clip must hold the whole job's frames.
# Usage: scripts/bench-render-hap.sh [seconds, default 10] [WxH, default 1920x1080]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/bench-render-env.sh "$@"
half=$((frames / 2))
# The two halves at once; fails when either does.
halves() {
  "$render" --frames "$frames" --range "0-$((half - 1))" "$work/clip.mp4" "$work/part1.mov" & local first=$!
  "$render" --frames "$frames" --range "$half-$((frames - 1))" "$work/clip.mp4" "$work/part2.mov" & local second=$!
  wait "$first" && wait "$second"
}
join() {
  printf "file '%s'\nfile '%s'\n" "$work/part1.mov" "$work/part2.mov" >"$work/parts.txt"
  ffmpeg -nostdin -v error -y -f concat -safe 0 -i "$work/parts.txt" -c copy "$work/joined.mov"
}

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
timed job "$render" --frames "$frames" "$work/clip.mp4" "$work/job.mov"
timed effect "$render" --size "$size" --fps "$fps" --at "$(calc "($frames - 1) / $fps")" "$work/effect.png"
# The job's own frames, decoded beforehand so that only the encoder is timed.
ffmpeg -nostdin -v error -y -i "$work/job.mov" -f rawvideo -pix_fmt rgba "$work/frames.rgba"
timed encode ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt rgba -s "$size" -framerate "$fps" \
  -i "$work/frames.rgba" -vf vflip -c:v hap -format hap_alpha -color_primaries bt709 \
  -color_trc iec61966-2-1 -color_range pc -colorspace rgb -f mov "$work/encoded.mov"
timed halves halves
timed join join
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

same=no
if [ "$(ffmpeg -nostdin -v error -i "$work/job.mov" -map 0:v -f framemd5 - | grep -v '^#')" = \
     "$(ffmpeg -nostdin -v error -i "$work/joined.mov" -map 0:v -f framemd5 - | grep -v '^#')" ]; then
  same=yes
fi

job=$(wall job)
printf '%d frames of %s at %d fps, HAP Alpha (load average %s before, %s after)\n' "$frames" "$size" "$fps" \
  "$load_before" "$load_after"
printf 'job (decode, draw, read back, encode): %.1f s (%.2f fps), %.1f processor-s\n' "$job" \
  "$(calc "$frames / $job")" "$(cpu job)"
printf 'effect alone:                          %.1f s, %.1f processor-s\n' "$(wall effect)" "$(cpu effect)"
printf 'ffmpeg HAP encode alone:               %.1f s, %.1f processor-s\n' "$(wall encode)" "$(cpu encode)"
printf 'job / (effect + encode):               %.2f wall, %.2f processor-s\n' \
  "$(calc "$job / ($(wall effect) + $(wall encode))")" "$(calc "$(cpu job) / ($(cpu effect) + $(cpu encode))")"
printf 'two --range halves at once:            %.1f s, %.1f processor-s; joined in %.1f s\n' "$(wall halves)" \
  "$(cpu halves)" "$(wall join)"
printf 'halves + join / whole job:             %.2f\n' "$(calc "($(wall halves) + $(wall join)) / $job")"
printf 'joined frames equal the whole job'"'"'s:   %s\n' "$same"
