#!/usr/bin/env bash
# Cross-builds the C libraries of splinterix-render.exe that Debian packages only for Linux (zlib,
# libpng, FreeType) from Debian's own source packages, static, for x86_64-w64-mingw32, into a
# folder of the Windows build. The sources are fetched as scripts/fetch-arm64-mesa.sh fetches
# binaries: apt with a state of its own inside the folder and deb-src stanzas made from the
# machine's own sources (scripts/apt_sources.py --source), so nothing of the machine changes and
# apt checks every file against the archive's signed index. dpkg-source unpacks each package with
# Debian's patches applied, so the libraries are the ones the Linux tool links, built for Windows.
# These three and not the platform's own WIC (PNG) and DirectWrite (fonts): the Windows tool then
# writes the same PNG bytes and draws the same caption pixels as the Linux one, which its tests
# compare, and no code of the tool is written twice.
# The build is cached by the versions fetched: a run with nothing new in the archive builds nothing.
# Usage: scripts/fetch-windows-libs.sh [folder, default build-win/deps]
# The libraries are then in FOLDER/root/{include,lib}, ready for CMAKE_PREFIX_PATH.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build-win/deps}
host=x86_64-w64-mingw32
sources=(zlib libpng1.6 freetype)

mkdir -p "$dir/apt/lists/partial" "$dir/apt/cache/archives/partial" "$dir/apt/sources.list.d" \
  "$dir/apt/preferences.d"
dir=$(cd "$dir" && pwd)
python3 "$root/scripts/apt_sources.py" --source >"$dir/apt/sources.list.d/machine.sources"
apt_private=(-q -o Dir::State::Lists="$dir/apt/lists" -o Dir::State::status=/dev/null
  -o Dir::Cache="$dir/apt/cache" -o Dir::Etc::SourceList=/dev/null
  -o Dir::Etc::SourceParts="$dir/apt/sources.list.d" -o Dir::Etc::Preferences=/dev/null
  -o Dir::Etc::PreferencesParts="$dir/apt/preferences.d" -o APT::Sandbox::User=root)
if ! apt-get "${apt_private[@]}" update --error-on=any >"$dir/apt/update.log" 2>&1; then
  cat "$dir/apt/update.log" >&2
  echo "fetch-windows-libs: apt could not read the source package lists from the machine's sources" \
       "($dir/apt/sources.list.d/machine.sources, above)" >&2
  exit 1
fi

# The archive's newest version of each source package, as PACKAGE=VERSION lines.
wanted=()
for package in "${sources[@]}"; do
  version=$(apt-cache "${apt_private[@]}" showsrc --only-source "$package" 2>/dev/null |
    awk '/^Version: / { print $2 }' | sort -V | tail -n 1)
  [ -n "$version" ] || { echo "fetch-windows-libs: the archive has no source package $package" >&2; exit 1; }
  wanted+=("$package=$version")
done
# The recipe is this script: a change to it builds the libraries again.
stamp=$(printf '%s\n' "${wanted[@]}" "compiler $($host-gcc-posix -dumpversion)" \
  "recipe $(sha256sum <"${BASH_SOURCE[0]}" | cut -d' ' -f1)")
if [ -f "$dir/root/.built" ] && [ "$(cat "$dir/root/.built")" = "$stamp" ]; then
  exit 0
fi

# Built beside the old libraries and then put in their place, so the folder holds one whole set.
rm -rf "$dir/src" "$dir/root.new"
mkdir -p "$dir/src" "$dir/root.new/include" "$dir/root.new/lib"
(cd "$dir/src" && apt-get "${apt_private[@]}" source --download-only "${wanted[@]}" >"$dir/src/fetch.log" 2>&1) || {
  cat "$dir/src/fetch.log" >&2; echo "fetch-windows-libs: apt could not fetch ${wanted[*]}" >&2; exit 1; }
unpacked() {  # PACKAGE VERSION -> the folder dpkg-source made
  local dsc
  dsc=$(ls "$dir/src/$1_${2#*:}.dsc")
  (cd "$dir/src" && dpkg-source --no-check -x "$dsc" "$1" >/dev/null)
  echo "$dir/src/$1"
}
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
prefix=$dir/root.new
# CMAKE_C_FLAGS goes into the compile commands as shell text, so a folder with a space in its path
# is quoted there (printf %q), or the flag would be cut at the space.
prefix_map=$(printf '%q' "-ffile-prefix-map=$dir/src=.")
toolchain=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release
  -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_FIND_ROOT_PATH="$prefix;/usr/$host"
  -DCMAKE_C_FLAGS="$prefix_map")

# Each step's output goes to the package's log, shown when the step fails.
run() {
  "$@" >>"$log" 2>&1 || { tail -n 40 "$log" >&2; echo "fetch-windows-libs: $package $version did not build" >&2; exit 1; }
}
for spec in "${wanted[@]}"; do
  package=${spec%%=*} version=${spec#*=}
  src=$(unpacked "$package" "$version")
  log=$dir/src/$package.log
  case "$package" in
    zlib)
      # The static library alone (its install adds a DLL); the build writes its own zconf.h.
      run cmake -S "$src" -B "$src/build" "${toolchain[@]}"
      run cmake --build "$src/build" -j "$jobs" --target zlibstatic
      run cp "$src/build/libzlibstatic.a" "$prefix/lib/libz.a"
      run cp "$src/zlib.h" "$src/build/zconf.h" "$prefix/include/" ;;
    libpng1.6)
      run cmake -S "$src" -B "$src/build" "${toolchain[@]}" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
        -DPNG_EXECUTABLES=OFF -DPNG_HARDWARE_OPTIMIZATIONS=ON -DSKIP_INSTALL_PROGRAMS=ON \
        -DZLIB_INCLUDE_DIR="$prefix/include" -DZLIB_LIBRARY="$prefix/lib/libz.a"
      run cmake --build "$src/build" -j "$jobs"
      run cmake --install "$src/build" ;;
    freetype)
      # On the zlib above, as Debian's own FreeType is: its built-in copy of zlib would clash with it
      # in one program. No bzip2, PNG glyphs or shaping: the captions draw outlines.
      run cmake -S "$src" -B "$src/build" "${toolchain[@]}" -DBUILD_SHARED_LIBS=OFF -DFT_REQUIRE_ZLIB=ON \
        -DZLIB_INCLUDE_DIR="$prefix/include" -DZLIB_LIBRARY="$prefix/lib/libz.a" \
        -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON
      run cmake --build "$src/build" -j "$jobs"
      run cmake --install "$src/build" ;;
  esac
done
# The licences go with the libraries, for the notices of the release zip.
mkdir -p "$prefix/share/licenses"
for spec in "${wanted[@]}"; do
  package=${spec%%=*}
  cp "$dir/src/$package/debian/copyright" "$prefix/share/licenses/$package.copyright"
done
printf '%s\n' "$stamp" >"$prefix/.built"
rm -rf "$dir/root" "$dir/src"
mv "$prefix" "$dir/root"
echo "Windows libraries: ${wanted[*]} in $dir/root"
