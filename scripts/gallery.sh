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

# One row: a title, what the values show, extra options, the parameter and its values.
rows=(
  "Impact X|where the cracks start, across||Impact X|-0.8,-0.3,0.3,0.8"
  "Impact Y|where the cracks start, up and down||Impact Y|-0.8,-0.3,0.3,0.8"
  "Seed|the crack pattern||Seed|1,2,3,4"
  "Break|how far the break reaches||Break|0.2,0.5,0.8,1"
  "Break Time|seconds to run out, each caught 0.25 s after the hit|--at 0.25|Break Time|0.1,0.3,0.8,2"
  "Radial Cracks|cracks from the impact||Radial Cracks|4,10,24,48"
  "Ring Spacing|distance between the ring cracks||Ring Spacing|0,0.3,0.6,1"
  "Ring Density|how many ring cracks||Ring Density|0,0.3,0.6,1"
  "Irregularity|how uneven the pattern is||Irregularity|0,0.3,0.6,1"
  "Crack Width|in pixels||Crack Width|0.5,1.6,4,8"
  "Crack Brightness|||Crack Brightness|0,0.5,1,2"
  "Center Size|the crushed middle||Center Size|0.01,0.06,0.15,0.3"
  "Hairlines|fine cracks over the glass||Hairlines|0,0.3,0.6,1"
  "Shift|how far shards move, in pixels||Shift|0,26,80,200"
  "Rotate|how far shards turn, in degrees||Rotate|0,4,12,30"
  "Zoom|how much shards magnify||Zoom|0,0.06,0.2,0.5"
  "Chromatic|colour split, in pixels||Chromatic|0,2,8,16"
  "Explode|shards fly apart (gaps over grey)|--background #404040|Explode|0,0.3,0.6,1"
  "Tone|colour looks||Tone|Original,Mono,Pink Blue,Ice,Blood,Gold,Toxic,Custom Duotone"
  "Color A|the darks of \"Custom Duotone\"|--set Tone=Custom Duotone|Color A|#1B1464,#640000,#003820,#000000"
  "Color B|the lights of \"Custom Duotone\"|--set Tone=Custom Duotone|Color B|#FFC8F0,#FFE080,#A0FFE0,#FFFFFF"
  "Contrast|||Contrast|0.5,1,1.5,2.5"
  "Grain|film grain||Grain|0,0.25,0.6,1"
  "FX Opacity|the effect over the input (over grey)|--background #404040|FX Opacity|0,0.3,0.6,1"
  "Slices|with \"Target\" at \"Each Slice\"|--set Target=Each Slice|Slices|Grid,Full Frame"
  "Grid Columns|\"Each Slice\" over \"Grid\" cells|--set Target=Each Slice --set Slices=Grid|Grid Columns|1,2,4,8"
  "Grid Gap|\"Each Slice\" over \"Grid\" cells|--set Target=Each Slice --set Slices=Grid|Grid Gap|0,3,6,12"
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
  IFS='|' read -r title what extra name values <<<"$row"
  file=$(echo "$name" | tr 'A-Z ' 'a-z-').png
  # Extra options are "--opt value" pairs whose values may hold spaces after the first word.
  args=()
  [ "$name" = Grain ] || args+=(--set Grain=0)
  rest=$extra
  while [ -n "$rest" ]; do
    opt=${rest%% *}; rest=${rest#"$opt"}; rest=${rest# }
    value=${rest%% --*}; rest=${rest#"$value"}; rest=${rest# }
    args+=("$opt" "$value")
  done
  "$render" --size "$size" "${args[@]}" --sheet "$name=$values" "$out/$file" >/dev/null
  {
    echo "## $title"
    echo
    [ -n "$what" ] && echo "${what^}. " | tr -d '\n'
    echo "Values: $(echo "$values" | sed 's/,/, /g')${extra:+ (with \`$extra\`)}."
    echo
    echo "![$title: $values](gallery/$file)"
    echo
  } >>"$page"
  echo "$out/$file"
done
echo "$page"
