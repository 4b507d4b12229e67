#!/usr/bin/env bash
# Runs the Windows DLL in the Windows test host under Wine: a fresh prefix and home per run, an
# Xvfb display of its own, the DLL and the host in a folder whose path has spaces and non-ASCII
# letters. Passes when the host exits 0 with its closing line "winhost: N passed, 0 failed", on
# llvmpipe and then again on zink over lavapipe.
# Usage: scripts/test-wine.sh [windows build folder, default build-win]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/wine-env.sh
build=${1:-build-win}
dll="$build/Vyr FX Splinterix.dll"
host="$build/tools/winhost/splinterix-winhost.exe"
build_for_wine test-wine "$build" "$dll" "$host"
started=$SECONDS
start_wine_session test-wine
plugins="$work/Plug-ins Vyr Ünïcødé/Effekte Größe"
mkdir -p "$plugins"
cp "$dll" "$host" "$plugins/"

t0=$SECONDS
rc=0
(cd "$plugins" && timeout 300 "$wine" "$plugins/splinterix-winhost.exe" </dev/null) >"$work/out.txt" 2>"$work/err.txt" || rc=$?
tr -d '\r' <"$work/out.txt" >"$work/host.txt"
cat "$work/host.txt"
echo "test-wine: host ran for $((SECONDS - t0)) s, exit code $rc; whole run $((SECONDS - started)) s"
summary=$(grep -E '^winhost: [0-9]+ passed, [0-9]+ failed$' "$work/host.txt" | tail -n1 || true)
if [ "$rc" -ne 0 ] || [ -z "$summary" ] || ! [[ "$summary" =~ \ 0\ failed$ ]]; then
  if [ -s "$work/err.txt" ]; then echo "-- wine stderr:" >&2; tr -d '\r' <"$work/err.txt" | tail -n 40 >&2; fi
  echo "test-wine: the Windows host failed" >&2
  exit 1
fi
# The host found Documents through the shell; it must be this run's own home, not the user's.
if [ ! -f "$HOME/Documents/Resolume Arena/Preferences/AdvancedOutput.xml" ]; then
  echo "test-wine: the host's files did not land in this run's Documents folder" >&2
  exit 1
fi

# ---- the host again on a second OpenGL: zink over lavapipe (Mesa's OpenGL on Vulkan) behind
# Wine's opengl32, which reaches it through GLX on the Xvfb display. The host's own line names
# the renderer it got.
t0=$SECONDS
rc=0
mkdir -m 700 "$work/run"
(cd "$plugins" && LIBGL_ALWAYS_SOFTWARE=1 MESA_LOADER_DRIVER_OVERRIDE=zink XDG_RUNTIME_DIR="$work/run" \
   VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json \
   timeout 300 "$wine" "$plugins/splinterix-winhost.exe" </dev/null) >"$work/zink-out.txt" 2>"$work/zink-err.txt" || rc=$?
tr -d '\r' <"$work/zink-out.txt" >"$work/zink-host.txt"
grep -E '^winhost: (GL .* on |[0-9]+ passed)' "$work/zink-host.txt" || true
echo "test-wine: host under zink ran for $((SECONDS - t0)) s, exit code $rc"
summary=$(grep -E '^winhost: [0-9]+ passed, [0-9]+ failed$' "$work/zink-host.txt" | tail -n1 || true)
if [ "$rc" -ne 0 ] || [ -z "$summary" ] || ! [[ "$summary" =~ \ 0\ failed$ ]] ||
   ! grep -q ' on zink (llvmpipe' "$work/zink-host.txt"; then
  cat "$work/zink-host.txt"
  if [ -s "$work/zink-err.txt" ]; then echo "-- wine stderr:" >&2; tr -d '\r' <"$work/zink-err.txt" | tail -n 40 >&2; fi
  echo "test-wine: the Windows host failed under zink, or did not get zink" >&2
  exit 1
fi
