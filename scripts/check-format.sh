#!/usr/bin/env bash
# Checks C++ files against .clang-format (clang-format 14) without changing them.
# Usage: scripts/check-format.sh [FILE...]    (no files: the checked set below)
#        scripts/check-format.sh --all        every C++ file of src, tools, tests, bench and fuzz
#        scripts/check-format.sh --apply      reformats every one of those files in place
# The checked set holds the files already in the house layout; once the whole tree has been
# formatted with --apply, the default becomes --all.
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

checked=(
  src/effect/programs.cpp
  src/effect/programs.h
  src/plugin/colour.cpp
  src/plugin/colour.h
  src/plugin/library.cpp
  src/plugin/library.h
  tools/params-doc/main.cpp
)

case "${1:-}" in
  --apply) every_file | xargs "$formatter" -i; exit 0 ;;
  --all) mapfile -t files < <(every_file) ;;
  "") files=("${checked[@]}") ;;
  *) files=("$@") ;;
esac
"$formatter" --dry-run --Werror "${files[@]}"
echo "check-format: ${#files[@]} files in the house layout"
