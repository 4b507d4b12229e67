#!/usr/bin/env bash
# The layout check of CI: every C++ file in the house layout of .clang-format.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/check-format.sh
