#!/usr/bin/env bash
# The layout check of CI: the C++ files in scripts/check-format.sh's checked set.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/check-format.sh
