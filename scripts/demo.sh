#!/usr/bin/env bash
# The main job: installs what is missing, builds the plug-in and splinterix-render, and renders the
# demo into out/: a still, a per-slice still of the example screen setup, and a short video of
# breaks on the beat with a bass line that shakes the shards.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh demo
# Only what the demo runs: the plug-in and splinterix-render (the tests are for scripts/test.sh).
cmake --preset linux >/dev/null
cmake --build build -j "$(nproc)" --target splinterix_plugin splinterix-render
render=build/tools/splinterix-render/splinterix-render
mkdir -p out

"$render" --size 960x540 out/splinterix-still.png

"$render" --size 960x540 --slices examples/stage-two-screens.xml --set "Tone=Ice" \
  out/splinterix-slices.png

# A 128 BPM bass pulse: a 50 Hz tone that sounds for the first 0.15 s of every beat.
ffmpeg -nostdin -v error -y -f lavfi -i "sine=frequency=50:sample_rate=44100:duration=6" \
  -af "volume='if(lt(mod(t,60/128),0.15),1,0)':eval=frame" out/bass-128bpm.wav
"$render" --size 640x360 --duration 6 --bpm 128 --audio out/bass-128bpm.wav \
  --set "Hit On Beat=2 Beats" --set "Tone=Pink Blue" --set "Shake=0.7" --set "Break Time=0.6" \
  out/splinterix-beat.mp4

echo "demo written to out/: splinterix-still.png, splinterix-slices.png, splinterix-beat.mp4"
