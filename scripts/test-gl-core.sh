#!/usr/bin/env bash
# The plug-in asks for nothing beyond OpenGL 4.1 core, the most a Mac offers: every gl* entry point
# and GL_* token in the shipped sources (the module and splinterix-render with its hosts) is in 4.1
# core of the registry the loader is generated from (python3-glad's gl.xml). A copy naming a
# compute call and a 4.3 token must be refused.
set -euo pipefail
cd "$(dirname "$0")/.."
registry=$(dpkg -L python3-glad 2>/dev/null | grep '/glad/files/gl\.xml$' | head -n 1 || true)
[ -f "$registry" ] || { echo "test-gl-core: python3-glad's gl.xml is missing (bash scripts/install-deps.sh build)" >&2; exit 1; }
python3 scripts/gl_core_check.py "$registry" src tools/splinterix-render tools/headless tools/host_core

work=$(mktemp -d "${TMPDIR:-/tmp}/splx-gl-core.XXXXXX")
trap 'rm -rf "$work"' EXIT
printf 'void dispatch() {\n    glDispatchCompute(8, 8, 1);\n    glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);\n}\n' >"$work/compute.cpp"
if python3 scripts/gl_core_check.py "$registry" src "$work" 2>"$work/err" >/dev/null; then
  echo "test-gl-core: a source calling glDispatchCompute was accepted" >&2
  exit 1
fi
for name in glDispatchCompute glMemoryBarrier GL_SHADER_STORAGE_BARRIER_BIT; do
  grep -q "compute.cpp:[0-9]*: $name\$" "$work/err" || { echo "test-gl-core: $name was not named" >&2; cat "$work/err" >&2; exit 1; }
done
echo "test-gl-core: a source using OpenGL 4.3 is refused"
