#!/usr/bin/env bash
# Makes the parameter gallery: docs/parameters.md and one row of pictures per parameter that
# changes the look, in docs/gallery/, each row a --sheet of splinterix-render over its built-in
# test picture. Run from anywhere after a Linux build (scripts/build.sh linux); the pictures repeat
# byte for byte, so a new run only changes the files whose look changed.
set -euo pipefail
cd "$(dirname "$0")/.."
render=${RENDER:-build/tools/splinterix-render/splinterix-render}
doc=${PARAMS_DOC:-build/tools/params-doc/splinterix-params-doc}
for tool in "$render" "$doc"; do
  [ -x "$tool" ] || { echo "build $tool first: bash scripts/build.sh linux" >&2; exit 1; }
done
size=160x90
out=docs/gallery
page=docs/parameters.md
mkdir -p "$out"
rm -f "$out"/*.png

# One row: what the pictures add to the parameter's note in the table (which comes from
# splinterix-params-doc), extra options (shell words, quoted as they would be typed), the parameter
# and its values.
rows=(
  "||Impact X|-0.8,-0.3,0.3,0.8"
  "||Impact Y|-0.8,-0.3,0.3,0.8"
  "||Seed|1,2,3,4"
  "||Break|0.2,0.5,0.8,1"
  "each caught 0.25 s after the hit|--at 0.25|Break Time|0.1,0.3,0.8,2"
  "||Radial Cracks|4,10,24,48"
  "||Ring Spacing|0,0.3,0.6,1"
  "||Ring Density|0,0.3,0.6,1"
  "||Irregularity|0,0.3,0.6,1"
  "||Crack Width|0.5,1.6,4,8"
  "||Crack Brightness|0,0.5,1,2"
  "||Center Size|0.01,0.06,0.15,0.3"
  "at 320x180: finer than a pixel at 160x90|--size 320x180|Hairlines|0,0.3,0.6,1"
  "||Shift|0,26,80,200"
  "at 320x180 with \"Shift\" at 0, which would hide it at 160x90|--size 320x180 --set Shift=0|Rotate|0,4,12,30"
  "at 320x180 with \"Shift\" at 0|--size 320x180 --set Shift=0|Zoom|0,0.06,0.2,0.5"
  "||Chromatic|0,2,8,16"
  "gaps over grey|--background '#404040'|Explode|0,0.3,0.6,1"
  "||Tone|Original,Mono,Pink Blue,Ice,Blood,Gold,Toxic,Custom Duotone"
  "|--set 'Tone=Custom Duotone'|Color A|#1B1464,#640000,#003820,#000000"
  "|--set 'Tone=Custom Duotone'|Color B|#FFC8F0,#FFE080,#A0FFE0,#FFFFFF"
  "||Contrast|0.5,1,1.5,2.5"
  "||Grain|0,0.25,0.6,1"
  "here over grey|--background '#404040'|FX Opacity|0,0.3,0.6,1"
  "with \"Target\" at \"Each Slice\"|--set 'Target=Each Slice'|Slices|Grid,Full Frame"
  "|--set 'Target=Each Slice' --set Slices=Grid|Grid Columns|1,2,4,8"
  "|--set 'Target=Each Slice' --set Slices=Grid|Grid Gap|0,3,6,12"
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
  IFS='|' read -r adds extra name values <<<"$row"
  note=$("$doc" --note "$name")
  what=$note
  [ -n "$adds" ] && what=${note:+$note (}$adds${note:+)}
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
