#!/usr/bin/env bash
# Checks C++ files against .clang-format (clang-format 14) without changing them.
# Usage: scripts/check-format.sh [FILE...]    (no files: every C++ file of src, tools, tests,
#                                               bench and fuzz)
#        scripts/check-format.sh --apply      reformats every one of those files in place
set -euo pipefail
cd "$(dirname "$0")/.."
formatter=${CLANG_FORMAT:-clang-format-14}
if ! command -v "$formatter" >/dev/null; then
  echo "check-format: $formatter is missing (bash scripts/install-deps.sh test installs clang-format-14)" >&2
  exit 1
fi

every_file() {
  git ls-files -- 'src/*.cpp' 'src/*.h' 'tools/*.cpp' 'tools/*.h' 'tests/*.cpp' 'tests/*.h' \
    'bench/*.cpp' 'bench/*.h' 'fuzz/*.cpp' 'fuzz/*.h'
}

case "${1:-}" in
  --apply) every_file | xargs "$formatter" -i; exit 0 ;;
  "") mapfile -t files < <(every_file) ;;
  *) files=("$@") ;;
esac
"$formatter" --dry-run --Werror "${files[@]}"
echo "check-format: ${#files[@]} files in the house layout"
