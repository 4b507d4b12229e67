#!/usr/bin/env bash
# A set of the effect's pictures, to show that a change to the shaders leaves them as they were.
# Usage: scripts/picture-set.sh render FOLDER      renders the set into FOLDER (made anew)
#        scripts/picture-set.sh compare BASE NEW   compares two sets picture by picture
# The set: the parameter gallery (scripts/gallery.sh, drawn in FOLDER, not in docs/), the sheets
# of scripts/test-gl-implementations.sh under llvmpipe and under zink, a 60-frame clip with a hit
# on every beat and "Explode" rising, "Each Slice" from the example preset and the grid, both with
# and without "Explode". compare prints, per picture, the share of pixels whose channels all lie
# within 2/255 and the largest difference, writes BASE-vs-NEW diff pictures (red: beyond 2/255)
# into NEW/diff/, and fails when fewer than 99.9 % of all pixels are within 2/255.
# Needs a Linux build (scripts/build.sh linux) and mesa-vulkan-drivers for zink.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
render=$root/build/tools/splinterix-render/splinterix-render
doc=$root/build/tools/params-doc/splinterix-params-doc
probe=$root/build/tests/implementations/splinterix-gl-probe
lavapipe=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json
usage() { echo "usage: $0 render FOLDER | compare BASE NEW" >&2; exit 2; }
[ $# -ge 2 ] || usage

in_env() {  # IMPLEMENTATION COMMAND...
  local name=$1
  shift
  case "$name" in
    llvmpipe) env -u MESA_LOADER_DRIVER_OVERRIDE LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe "$@" ;;
    zink) env LIBGL_ALWAYS_SOFTWARE=1 MESA_LOADER_DRIVER_OVERRIDE=zink VK_ICD_FILENAMES="$lavapipe" \
            XDG_RUNTIME_DIR="$runtime" "$@" ;;
  esac
}

case "$1" in
  render)
    [ $# -eq 2 ] || usage
    for tool in "$render" "$doc"; do
      [ -x "$tool" ] || { echo "picture-set: build $tool first (bash scripts/build.sh linux)" >&2; exit 1; }
    done
    rm -rf "$2"
    mkdir -p "$2"
    out=$(cd "$2" && pwd)
    runtime=$out/.run
    mkdir -m 700 "$runtime"
    # The gallery script draws into docs/ beside itself: give it a folder of its own.
    mkdir -p "$out/gallery/scripts"
    cp scripts/gallery.sh "$out/gallery/scripts/"
    RENDER=$render PARAMS_DOC=$doc in_env llvmpipe bash "$out/gallery/scripts/gallery.sh" >/dev/null
    mv "$out/gallery/docs/gallery"/*.png "$out/gallery/"
    rm -rf "$out/gallery/scripts" "$out/gallery/docs"

    sheet() {  # NAME ARGS...
      local name=$1 impl
      shift
      for impl in llvmpipe zink; do
        mkdir -p "$out/$impl"
        in_env "$impl" "$render" --size 240x136 --at 0.5 --no-labels "$@" "$out/$impl/$name.png" >/dev/null 2>"$out/$impl/$name.log" ||
          { cat "$out/$impl/$name.log" >&2; echo "picture-set: $name did not render under $impl" >&2; exit 1; }
        rm -f "$out/$impl/$name.log"
      done
    }
    # The sheets of scripts/test-gl-implementations.sh.
    sheet programs --sheet "Explode=0,0.5,1" --sheet "Chromatic=0,2,8,16"
    sheet tones --set "Grain=1" --sheet "Tone=Original,Mono,Pink Blue,Ice,Blood,Gold,Toxic,Custom Duotone"
    sheet front --at 0.15 --set "Explode=0.5" --sheet "Impact X=-1,0.05,1" --sheet "Seed=0,999"
    sheet shards --set "Zoom=0.4" --set "Shift=80" --set "Hairlines=1" --sheet "Radial Cracks=4,48" --sheet "Rotate=0,30"
    sheet slices --size 480x270 --slices examples/stage-two-screens.xml --set "Tone=Gold" --sheet "Explode=0,0.5"
    sheet grid --size 480x270 --set "Target=Each Slice" --set "Slices=Grid" --set "Grid Gap=10" --sheet "FX Opacity=0.5,1"

    # A beat clip: a hit on every beat at 128 BPM, "Explode" rising from 0, the bass shake on.
    mkdir -p "$out/clip"
    in_env llvmpipe "$render" --size 480x270 --fps 30 --frames 60 --bpm 128 --set "Hit On Beat=1 Beat" \
      --set "Chromatic=6" --set "Shake=0.6" --ramp "Explode=0:0,1:0.8" "$out/clip/frame%04d.png" >/dev/null 2>&1
    # "Each Slice" from the example preset and the grid, full size, with and without "Explode".
    mkdir -p "$out/slices"
    for e in 0 0.6; do
      in_env llvmpipe "$render" --size 960x540 --at 0.7 --slices examples/stage-two-screens.xml \
        --set "Explode=$e" --set "Tone=Ice" "$out/slices/preset-explode-$e.png" >/dev/null 2>&1
      in_env llvmpipe "$render" --size 960x540 --at 0.7 --set "Target=Each Slice" --set "Slices=Grid" \
        --set "Grid Columns=5" --set "Grid Rows=3" --set "Grid Gap=6" --set "Explode=$e" \
        "$out/slices/grid-explode-$e.png" >/dev/null 2>&1
    done
    rm -rf "$runtime"
    echo "picture-set: $(find "$out" -name '*.png' | wc -l) pictures in $out"
    ;;
  compare)
    [ $# -eq 3 ] || usage
    [ -x "$probe" ] || { echo "picture-set: build $probe first (bash scripts/build.sh linux)" >&2; exit 1; }
    base=$2 new=$3
    mkdir -p "$new/diff"
    total=0 within=0 worst=0 missing=0
    while IFS= read -r -d '' ref; do
      rel=${ref#"$base"/}
      other=$new/$rel
      if [ ! -f "$other" ]; then
        echo "missing: $rel"
        missing=$((missing + 1))
        continue
      fi
      diffpng=$new/diff/$(echo "$rel" | tr '/' '_')
      line=$("$probe" compare "$ref" "$other" 0 "$diffpng" 2>&1) || { echo "$rel: $line"; missing=$((missing + 1)); continue; }
      # The probe's line: the share within 2/255 and the largest difference; pixel counts come
      # from the picture's size.
      size=$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); w,h=struct.unpack(">II",d[16:24]); print(w*h)' "$ref")
      share=$(echo "$line" | grep -oE '[0-9.]+ ?%' | head -1 | tr -d ' %')
      big=$(echo "$line" | grep -oE 'largest [a-z ]*[0-9]+' | grep -oE '[0-9]+$' || echo 0)
      [ -n "$share" ] || { echo "$rel: cannot read \"$line\""; missing=$((missing + 1)); continue; }
      n=$(awk -v s="$share" -v n="$size" 'BEGIN { printf "%d", s / 100 * n + 0.5 }')
      total=$((total + size))
      within=$((within + n))
      [ "${big:-0}" -gt "$worst" ] && worst=$big
      if [ "${big:-0}" -gt 0 ]; then echo "$rel: $line"; else rm -f "$diffpng"; fi
    done < <(find "$base" -name '*.png' -not -path '*/diff/*' -print0 | sort -z)
    awk -v w="$within" -v t="$total" -v m="$worst" 'BEGIN { printf "picture-set: %d of %d pixels (%.4f %%) within 2/255, largest difference %d/255\n", w, t, 100 * w / t, m }'
    [ "$missing" -eq 0 ] && awk -v w="$within" -v t="$total" 'BEGIN { exit !(w >= 0.999 * t) }'
    ;;
  *) usage ;;
esac
