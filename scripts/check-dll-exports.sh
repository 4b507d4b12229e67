#!/usr/bin/env bash
# The Windows DLL must export exactly plugMain and SetLogCallback and import only system DLLs.
set -euo pipefail
dll=${1:-build-win/Vyr FX Splinterix.dll}
dump=$(x86_64-w64-mingw32-objdump -p "$dll")
exports=$(printf '%s\n' "$dump" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | awk '/^[[:space:]]*\[ *[0-9]+\]/ {print $NF}' | sort | tr '\n' ' ')
if [ "$exports" != "SetLogCallback plugMain " ]; then
  echo "unexpected DLL exports: $exports" >&2
  exit 1
fi
imports=$(printf '%s\n' "$dump" | awk '/DLL Name:/ {print tolower($3)}' | sort -u | tr '\n' ' ')
for dllname in $imports; do
  case "$dllname" in
    kernel32.dll|msvcrt.dll|user32.dll|gdi32.dll|shell32.dll|ole32.dll|advapi32.dll|opengl32.dll|ucrtbase.dll|api-ms-win-*) ;;
    *) echo "the DLL imports a non-system library: $dllname" >&2; exit 1 ;;
  esac
done
echo "DLL exports: $exports; imports: $imports"
