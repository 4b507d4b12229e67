#!/usr/bin/env bash
# Makes the parameter gallery: docs/parameters.md and one row of pictures per parameter that
# changes the look, in docs/gallery/, each row a --sheet of splinterix-render over its built-in
# test picture. Run from anywhere after a Linux build (scripts/build.sh linux); the pictures repeat
# byte for byte, so a new run only changes the files whose look changed.
set -euo pipefail
cd "$(dirname "$0")/.."
render=${RENDER:-build/tools/splinterix-render/splinterix-render}
[ -x "$render" ] || { echo "build splinterix-render first: bash scripts/build.sh linux" >&2; exit 1; }
size=160x90
out=docs/gallery
page=docs/parameters.md
mkdir -p "$out"
rm -f "$out"/*.png

# One row: what the values show, extra options (shell words, quoted as they would be typed), the
# parameter and its values.
rows=(
  "where the cracks start, across||Impact X|-0.8,-0.3,0.3,0.8"
  "where the cracks start, up and down||Impact Y|-0.8,-0.3,0.3,0.8"
  "the crack pattern||Seed|1,2,3,4"
  "how far the break reaches||Break|0.2,0.5,0.8,1"
  "seconds to run out, each caught 0.25 s after the hit|--at 0.25|Break Time|0.1,0.3,0.8,2"
  "cracks from the impact||Radial Cracks|4,10,24,48"
  "distance between the ring cracks||Ring Spacing|0,0.3,0.6,1"
  "how many ring cracks||Ring Density|0,0.3,0.6,1"
  "how uneven the pattern is||Irregularity|0,0.3,0.6,1"
  "in pixels||Crack Width|0.5,1.6,4,8"
  "||Crack Brightness|0,0.5,1,2"
  "the crushed middle||Center Size|0.01,0.06,0.15,0.3"
  "fine cracks over the glass (at 320x180: finer than a pixel at 160x90)|--size 320x180|Hairlines|0,0.3,0.6,1"
  "how far shards move, in pixels||Shift|0,26,80,200"
  "how far shards turn, in degrees (at 320x180 with \"Shift\" at 0, which would hide it at 160x90)|--size 320x180 --set Shift=0|Rotate|0,4,12,30"
  "how much shards magnify (at 320x180 with \"Shift\" at 0)|--size 320x180 --set Shift=0|Zoom|0,0.06,0.2,0.5"
  "colour split, in pixels||Chromatic|0,2,8,16"
  "shards fly apart (gaps over grey)|--background '#404040'|Explode|0,0.3,0.6,1"
  "colour looks||Tone|Original,Mono,Pink Blue,Ice,Blood,Gold,Toxic,Custom Duotone"
  "the darks of \"Custom Duotone\"|--set 'Tone=Custom Duotone'|Color A|#1B1464,#640000,#003820,#000000"
  "the lights of \"Custom Duotone\"|--set 'Tone=Custom Duotone'|Color B|#FFC8F0,#FFE080,#A0FFE0,#FFFFFF"
  "||Contrast|0.5,1,1.5,2.5"
  "film grain||Grain|0,0.25,0.6,1"
  "in \"Whole Frame\" the broken picture fades towards transparent, here over grey (in \"Each Slice\" it mixes the breaks over the picture)|--background '#404040'|FX Opacity|0,0.3,0.6,1"
  "with \"Target\" at \"Each Slice\"|--set 'Target=Each Slice'|Slices|Grid,Full Frame"
  "\"Each Slice\" over \"Grid\" cells|--set 'Target=Each Slice' --set Slices=Grid|Grid Columns|1,2,4,8"
  "\"Each Slice\" over \"Grid\" cells|--set 'Target=Each Slice' --set Slices=Grid|Grid Gap|0,3,6,12"
)

{
  echo "# Parameters at a glance"
  echo
  echo "Each row is one parameter at a few values, left to right, every other parameter at its"
  echo "default (but \"Grain\" at 0 outside its own row, which keeps these files small), over the"
  echo "built-in test picture at ${size}, one second after the clip starts (the clip start is a"
  echo "hit). The [README](../README.md#parameters) has the full table: ranges,"
  echo "defaults and what each does. Made by \`scripts/gallery.sh\` with \`splinterix-render --sheet\`;"
  echo "the same command for any other picture or values:"
  echo
  echo "    splinterix-render photo.jpg --size ${size} --sheet \"Shift=0,26,80,200\" shift.png"
  echo
} >"$page"

for row in "${rows[@]}"; do
  IFS='|' read -r what extra name values <<<"$row"
  file=$(echo "$name" | tr 'A-Z ' 'a-z-').png
  args=()
  [ "$name" = Grain ] || args+=(--set Grain=0)
  # The table's own text, split into words as a shell would split it when pasted.
  eval "extras=($extra)"
  args+=("${extras[@]}")
  "$render" --size "$size" "${args[@]}" --sheet "$name=$values" "$out/$file" >/dev/null
  {
    echo "## $name"
    echo
    [ -n "$what" ] && echo "${what^}. " | tr -d '\n'
    echo "Values: $(echo "$values" | sed 's/,/, /g')${extra:+ (with \`$extra\`)}."
    echo
    echo "![$name: $values](gallery/$file)"
    echo
  } >>"$page"
  echo "$out/$file"
done
echo "$page"
