#!/usr/bin/env bash
# splinterix-render and the Linux module may load only the system libraries below, none of them
# under the GPL: the libraries each names itself (readelf -d) and everything the loader pulls in
# for them (ldd). Another library is a licence question first: add it here and to
# THIRD-PARTY-NOTICES together.
# Usage: scripts/check-linux-deps.sh [binary...]
#   default: build/tools/splinterix-render/splinterix-render and "build/Vyr FX Splinterix.so"
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -gt 0 ] || set -- "$root/build/tools/splinterix-render/splinterix-render" "$root/build/Vyr FX Splinterix.so"
fail() { echo "Linux libraries: $*" >&2; exit 1; }

allowed() {
  case "$1" in
    # glibc (LGPL-2.1+ with its linking exceptions) and the loader's own pages
    linux-vdso.so.1|ld-linux-x86-64.so.2|/lib64/ld-linux-x86-64.so.2|libc.so.6|libm.so.6) ;;
    libdl.so.2|libpthread.so.0|librt.so.1) ;;
    # the GCC runtime: GPL-3 with the GCC Runtime Library Exception, which frees programs built
    # with GCC from the GPL's terms
    libstdc++.so.6|libgcc_s.so.1) ;;
    libpng16.so.16|libz.so.1) ;;  # libpng license, zlib license
    libfreetype.so.6) ;;  # the FreeType License (FreeType is also under the GPL-2; we take the FTL)
    libbrotlidec.so.1|libbrotlicommon.so.1) ;;  # MIT, loaded by FreeType
    # libglvnd (MIT-style): the EGL/OpenGL dispatch; the driver is picked at run time
    libEGL.so.1|libOpenGL.so.0|libGL.so.1|libGLdispatch.so.0|libGLX.so.0) ;;
    *) return 1 ;;
  esac
}

for binary in "$@"; do
  [ -f "$binary" ] || fail "no binary at $binary"
  needed=$(readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')
  [ -n "$needed" ] || fail "readelf finds no NEEDED entries in $binary"
  for library in $needed; do
    allowed "$library" || fail "$binary needs $library, which is not on the list of allowed libraries"
  done
  # ldd prints "name => path (address)", "path (address)" or "name => not found".
  loaded=$(ldd "$binary" | awk '{print $1}')
  for library in $loaded; do
    allowed "$library" || fail "$binary loads $library (through another library), which is not on the list"
  done
  echo "Linux libraries of $(basename "$binary"): $(sort <<<"$loaded" | xargs)"
done
