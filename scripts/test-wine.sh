#!/usr/bin/env bash
# Runs the Windows DLL in the Windows test host under Wine: a fresh prefix and home per run, an
# Xvfb display of its own, the DLL and the host in a folder whose path has spaces and non-ASCII
# letters. Passes when the host exits 0 with its closing line "winhost: N passed, 0 failed".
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
