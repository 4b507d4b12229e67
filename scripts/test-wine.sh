#!/usr/bin/env bash
# Runs the Windows DLL in the Windows test host under Wine: a fresh prefix and home per run, an
# Xvfb display of its own, the DLL and the host in a folder whose path has spaces and non-ASCII
# letters. Passes when the host exits 0 with its closing line "winhost: N passed, 0 failed", on
# llvmpipe and then again on zink over lavapipe.
# Usage: scripts/test-wine.sh [windows build folder, default build-win]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-win}
if [ "$build" = build-win ]; then
  bash scripts/build.sh windows
else
  cmake --build "$build"
fi
dll="$build/Vyr FX Splinterix.dll"
host="$build/tools/winhost/splinterix-winhost.exe"
for f in "$dll" "$host"; do
  [ -f "$f" ] || { echo "test-wine: missing $f" >&2; exit 1; }
done
wine=$(command -v wine64 || true)
[ -n "$wine" ] || wine=/usr/lib/wine/wine64
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
[ -x "$wine" ] || { echo "test-wine: wine64 is not installed (scripts/install-deps.sh wine)" >&2; exit 1; }

started=$SECONDS
work=$(mktemp -d "${TMPDIR:-/tmp}/splx-wine.XXXXXX")
xvfb_pid=""
cleanup() {
  if [ -d "$work/prefix" ]; then WINEPREFIX="$work/prefix" "$wineserver" -k 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

export LANG=C.UTF-8 LC_ALL=C.UTF-8
export HOME="$work/home" WINEPREFIX="$work/prefix" WINELOADER="$wine"
# Wine names the profile folder after the user: C:\users\<user>\Documents then has spaces and
# non-ASCII letters too, as it has for many real users.
export USER="Jürgen Öst" LOGNAME="Jürgen Öst"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# With $HOME/Documents present, the prefix's Documents folder links there.
mkdir -p "$HOME/Documents"
plugins="$work/Plug-ins Vyr Ünïcødé/Effekte Größe"
mkdir -p "$plugins"
cp "$dll" "$host" "$plugins/"

# Xvfb picks a free display itself and writes its number to fd 3.
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || { cat "$work/xvfb.log" >&2; echo "test-wine: Xvfb did not start" >&2; exit 1; }
  sleep 0.1
done
[ -s "$work/display" ] || { echo "test-wine: Xvfb gave no display" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"

t0=$SECONDS
timeout 300 "$wine" wineboot -i </dev/null >"$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log" >&2; echo "test-wine: the prefix could not be made" >&2; exit 1; }
echo "test-wine: prefix made in $((SECONDS - t0)) s"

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
