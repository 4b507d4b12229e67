#!/usr/bin/env bash
# The Windows DLL must export exactly plugMain and SetLogCallback; it and splinterix-render.exe
# must import only Windows' own DLLs (no libstdc++, libgcc or libwinpthread beside them), and carry
# a version resource with the product's name, company and the project's version.
# Usage: scripts/check-dll-exports.sh [FILE.dll|FILE.exe]   (default: the DLL of build-win)
set -euo pipefail
dll=${1:-build-win/Vyr FX Splinterix.dll}
here=$(cd "$(dirname "$0")" && pwd)
dump=$(x86_64-w64-mingw32-objdump -p "$dll")
exports=$(printf '%s\n' "$dump" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | awk '/^[[:space:]]*\[ *[0-9]+\]/ {print $NF}' | sort | tr '\n' ' ')
case "$dll" in
  *.exe|*.EXE) kind=program expected_exports="" ;;
  *) kind=DLL expected_exports="SetLogCallback plugMain " ;;
esac
if [ "$exports" != "$expected_exports" ]; then
  echo "unexpected $kind exports: $exports" >&2
  exit 1
fi
imports=$(printf '%s\n' "$dump" | awk '/DLL Name:/ {print tolower($3)}' | sort -u | tr '\n' ' ')
[ -n "$imports" ] || { echo "the $kind imports nothing: not a linked PE file?" >&2; exit 1; }
for dllname in $imports; do
  case "$dllname" in
    kernel32.dll|msvcrt.dll|user32.dll|gdi32.dll|shell32.dll|ole32.dll|advapi32.dll|opengl32.dll|bcrypt.dll|ucrtbase.dll|api-ms-win-*) ;;
    *) echo "the $kind imports a non-system library: $dllname" >&2; exit 1 ;;
  esac
done

# The file carries the project's version.
source "$here/version.sh"
version=$(project_version)
[ -n "$version" ] || { echo "no project version in CMakeLists.txt" >&2; exit 1; }
numbers=$(four_numbers "$version")
resource=$(python3 "$here/pe-version.py" "$dll")
for expected in "FileVersion#=$numbers" "ProductVersion#=$numbers" "FileVersion=$version" \
                "ProductVersion=$version" "ProductName=VyrFX Splinterix" "CompanyName=VyrFX"; do
  if ! grep -qxF "$expected" <<<"$resource"; then
    printf '%s\n' "$resource" >&2
    echo "the $kind's version resource lacks $expected" >&2
    exit 1
  fi
done
grep -q '^FileDescription=.' <<<"$resource" || { echo "the $kind's version resource has no description" >&2; exit 1; }
echo "$kind exports: ${exports:-none}; imports: $imports"
echo "$kind version resource: $(grep -E '^(ProductName|ProductVersion|FileVersion#)=' <<<"$resource" | tr '\n' ' ')"
