#!/usr/bin/env bash
# Draws the README's four pictures into docs/images/ with splinterix-render over its built-in test
# picture, at 480x270. Run from anywhere after a Linux build (scripts/build.sh linux); the pictures
# repeat byte for byte, so a new run only changes those whose look changed.
set -euo pipefail
cd "$(dirname "$0")/.."
render=${RENDER:-build/tools/splinterix-render/splinterix-render}
[ -x "$render" ] || { echo "build $render first: bash scripts/build.sh linux" >&2; exit 1; }
out=docs/images

# One picture a line: its file and the options that make it (shell words, as they would be typed).
pictures=(
  "whole-frame.png|"
  "ice.png|--set Tone=Ice --set 'Impact X=-0.3' --set 'Impact Y=0.1'"
  "explode.png|--set Explode=0.3 --set Chromatic=12 --set 'Tone=Pink Blue'"
  "each-slice.png|--slices examples/stage-two-screens.xml --set Tone=Gold"
)
for picture in "${pictures[@]}"; do
  IFS='|' read -r file options <<<"$picture"
  eval "args=($options)"
  "$render" --size 480x270 "${args[@]}" "$out/$file" >/dev/null
  echo "$out/$file"
done
