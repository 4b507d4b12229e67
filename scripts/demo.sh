#!/usr/bin/env bash
# The main job: builds the plug-in and renders the demo with it. Output goes to out/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh demo
bash scripts/build.sh linux -DSPLX_TESTS=ON
mkdir -p out
build/tools/headless/splinterix-headless out/splinterix-frame.png
