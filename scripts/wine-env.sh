# shellcheck shell=bash
# Sourced by the Wine tests (test-wine.sh, test-wine-render.sh): their build, and a Wine session of
# their own.
# build_for_wine NAME FOLDER FILE... builds the Windows flavour into FOLDER (build-win: through its
# preset; any other: the folder's own build) and stops unless every FILE is there.
build_for_wine() {
  local name=$1 build=$2 f
  shift 2
  if [ "$build" = build-win ]; then
    bash scripts/build.sh windows
  else
    cmake --build "$build"
  fi
  for f in "$@"; do
    [ -f "$f" ] || { echo "$name: missing $f" >&2; exit 1; }
  done
}

# start_wine_session NAME makes a fresh prefix and home in a new folder $work (removed at exit with
# the wineserver and the display), with a user whose name has spaces and non-ASCII letters, an
# Xvfb display of its own, and the prefix booted. It sets $wine, $wineserver and $work; messages
# start with NAME.
start_wine_session() {
  local name=$1
  wine=$(command -v wine64 || true)
  [ -n "$wine" ] || wine=/usr/lib/wine/wine64
  wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
  [ -x "$wine" ] || { echo "$name: wine64 is not installed (scripts/install-deps.sh wine)" >&2; exit 1; }

  work=$(mktemp -d "${TMPDIR:-/tmp}/splx-$name.XXXXXX")
  xvfb_pid=""
  trap _stop_wine_session EXIT

  export LANG=C.UTF-8 LC_ALL=C.UTF-8
  export HOME="$work/home" WINEPREFIX="$work/prefix" WINELOADER="$wine"
  # Wine names the profile folder after the user: C:\users\<user>\Documents then has spaces and
  # non-ASCII letters too, as it has for many real users.
  export USER="Jürgen Öst" LOGNAME="Jürgen Öst"
  export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  # With $HOME/Documents present, the prefix's Documents folder links there.
  mkdir -p "$HOME/Documents"

  # Xvfb picks a free display itself and writes its number to fd 3.
  Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || { cat "$work/xvfb.log" >&2; echo "$name: Xvfb did not start" >&2; exit 1; }
    sleep 0.1
  done
  [ -s "$work/display" ] || { echo "$name: Xvfb gave no display" >&2; exit 1; }
  DISPLAY=":$(head -n1 "$work/display")"
  export DISPLAY

  local t0=$SECONDS
  timeout 300 "$wine" wineboot -i </dev/null >"$work/wineboot.log" 2>&1 || {
    cat "$work/wineboot.log" >&2; echo "$name: the prefix could not be made" >&2; exit 1; }
  echo "$name: prefix made in $((SECONDS - t0)) s"
}

_stop_wine_session() {
  if [ -d "$work/prefix" ]; then WINEPREFIX="$work/prefix" "$wineserver" -k 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
