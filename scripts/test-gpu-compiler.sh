#!/usr/bin/env bash
# Every program the plug-in builds compiles for four AMD chips with Mesa's RADV compiler on its
# null device (RDNA2, integrated RDNA2, RDNA3, GCN4), and the compiler's counts go into the log.
# A program that no longer compiles, or a pipeline the driver refuses, fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/bench-gpu-compiler.sh navi21 vangogh gfx1100 polaris10
