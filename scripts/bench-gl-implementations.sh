#!/usr/bin/env bash
# effect_bench under llvmpipe and under zink over lavapipe, in turn, so that both see the same
# machine: each case's ratio to the pass-through copy drawn by the same implementation.
# Usage: scripts/bench-gl-implementations.sh [rounds, default 2] (build/ with -DSPLX_BENCH=ON)
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-2}
lavapipe=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json
[ -f "$lavapipe" ] || { echo "bench-gl-implementations: lavapipe is missing (bash scripts/install-deps.sh test)" >&2; exit 1; }
cmake --preset linux -DSPLX_BENCH=ON >/dev/null
cmake --build build --target effect_bench -j "$(nproc)"
run=$(mktemp -d "${TMPDIR:-/tmp}/splx-bench-gl.XXXXXX")
trap 'rm -rf "$run"' EXIT
for round in $(seq "$rounds"); do
  for name in llvmpipe zink; do
    echo "== $name, round $round"
    if [ "$name" = zink ]; then
      env LIBGL_ALWAYS_SOFTWARE=1 MESA_LOADER_DRIVER_OVERRIDE=zink VK_ICD_FILENAMES="$lavapipe" \
        XDG_RUNTIME_DIR="$run" build/bench/effect_bench || true
    else
      env -u MESA_LOADER_DRIVER_OVERRIDE LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe build/bench/effect_bench || true
    fi
  done
done
