#!/usr/bin/env bash
# Every GLSL program the plug-in builds (the blit, both shatter programs with the box pass) goes
# through the Khronos reference compiler, glslangValidator, as GLSL 4.10 core: each stage compiled
# and the two stages linked. splinterix-shaders writes the sources as buildProgram assembles them,
# so a shader that only the local driver (Mesa) accepts fails here, as it would on some user's.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v glslangValidator >/dev/null; then
  echo "test-shaders: glslangValidator is missing (bash scripts/install-deps.sh test installs glslang-tools)" >&2
  exit 1
fi
cmake --preset linux >/dev/null
cmake --build --preset linux -j "$(nproc)" --target splinterix-shaders
work=$(mktemp -d "${TMPDIR:-/tmp}/splx-shaders.XXXXXX")
trap 'rm -rf "$work"' EXIT
build/tools/shaders/splinterix-shaders "$work" >"$work/programs.txt"

status=0
count=0
while IFS=$'\t' read -r name what; do
  count=$((count + 1))
  for stage in vert frag; do
    first=$(head -n1 "$work/$name.$stage")
    if [ "$first" != "#version 410 core" ]; then
      echo "test-shaders: $name.$stage starts with \"$first\", not \"#version 410 core\"" >&2
      status=1
    fi
  done
  if log=$(cd "$work" && glslangValidator -l "$name.vert" "$name.frag" 2>&1); then
    echo "test-shaders: $name ($what): accepted"
  else
    printf '%s\n' "$log" >&2
    echo "test-shaders: $name ($what): the reference compiler rejects it" >&2
    status=1
  fi
done <"$work/programs.txt"
if [ "$count" -lt 3 ]; then
  echo "test-shaders: splinterix-shaders wrote $count programs, expected at least 3" >&2
  status=1
fi
exit $status
