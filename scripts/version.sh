#!/usr/bin/env bash
# Sourced by the scripts that need the project's version.
#   project_version: the VERSION of project(...) in CMakeLists.txt, e.g. 1.0
#   four_numbers V:  V as the four numbers of a Windows version resource: 1.0 -> 1.0.0.0

splx_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

project_version() {
  sed -n 's/^project([^)]*VERSION \([0-9.]*\).*/\1/p' "$splx_root/CMakeLists.txt"
}

four_numbers() {
  local a b c d
  IFS=. read -r a b c d <<<"$1"
  echo "${a:-0}.${b:-0}.${c:-0}.${d:-0}"
}
