#!/usr/bin/env bash
# Builds the release archives into dist/, reproducibly: the same commit gives the same bytes (file
# times from the commit, names sorted, no owners, no extra attributes).
#   VyrFX-Splinterix-<version>-win64.zip           the DLL, splinterix-render.exe and INSTALL.txt
#   VyrFX-Splinterix-<version>-linux-x86_64.tar.gz  the install tree: the module, splinterix-render,
#                                                   README, CHANGELOG and the example
#   VyrFX-Splinterix-<version>-macos-universal.zip  the bundle and INSTALL.txt
#   SHA256SUMS                                      the archives this run made
# Each archive also carries LICENSE and THIRD-PARTY-NOTICES (the tarball with its documentation).
# Usage: scripts/package.sh [flavour...]   flavours: win64 linux macos (default: all three)
# Another archive is one more package_<flavour> function that builds its preset, stages the files
# under "$stage/<flavour>", calls make_zip or make_tarball and adds the archive to `made`.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/version.sh
bash scripts/install-deps.sh package
umask 022
export LC_ALL=C TZ=UTC

epoch=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || true)}
if [ -z "$epoch" ]; then
  echo "package: no commit to take the file times from; set SOURCE_DATE_EPOCH" >&2
  exit 1
fi
export SOURCE_DATE_EPOCH=$epoch
if [ -n "$(git status --porcelain --untracked-files=no 2>/dev/null)" ]; then
  echo "package: warning: uncommitted changes; the archives are not those of the commit" >&2
fi

dist=$PWD/dist
stage=$(mktemp -d "${TMPDIR:-/tmp}/splx-package.XXXXXX")
trap 'rm -rf "$stage"' EXIT
mkdir -p "$dist"
made=()

# make_zip ARCHIVE FOLDER: the files of FOLDER at the top of the zip, in name order. zip keeps the
# Unix modes: executables 0755 (they stay executable after unpacking), the rest 0644.
make_zip() {
  local archive=$1 folder=$2
  find "$folder" -type f -perm -u+x -exec chmod 0755 {} +
  find "$folder" -type f ! -perm -u+x -exec chmod 0644 {} +
  find "$folder" -exec touch -h -d "@$epoch" {} +
  rm -f "$archive"
  (cd "$folder" && find . -type f | sed 's|^\./||' | sort | zip -q -X -D -9 "$archive" -@)
}

# make_tarball ARCHIVE FOLDER: FOLDER (its name the top folder of the archive), gzip without name
# or time.
make_tarball() {
  local archive=$1 folder=$2
  tar --sort=name --mtime="@$epoch" --owner=0 --group=0 --numeric-owner --format=gnu \
      --mode='u+rwX,go+rX,go-w' -C "$(dirname "$folder")" -cf - "$(basename "$folder")" |
    gzip -n -9 >"$archive"
}

package_win64() {
  # The render tool's C libraries are cross-built into the build folder first: without them the
  # preset leaves splinterix-render.exe out, and a release always carries it.
  if [ ! -f build-win/deps/root/.built ]; then
    bash scripts/fetch-windows-libs.sh build-win/deps
  fi
  cmake --preset windows >/dev/null
  cmake --build --preset windows -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target splinterix_plugin splinterix-render
  local version dir dll archive
  version=$(project_version)
  dir=$stage/win64
  cmake --install build-win --prefix "$dir" --strip >/dev/null
  dll=$(cd "$dir" && ls -- *.dll)
  if [ ! -f "$dir/splinterix-render.exe" ]; then
    echo "package: the Windows build installed no splinterix-render.exe" >&2
    exit 1
  fi
  # Windows has no executable bit; the DLL and the program are zipped as plain files.
  chmod 0644 "$dir/$dll" "$dir/splinterix-render.exe"
  sed -e "s/@VERSION@/$version/g" -e "s/@NUMBERS@/$(four_numbers "$version")/g" -e "s/@DLL@/$dll/g" \
      -e 's/$/\r/' packaging/INSTALL-windows.txt >"$dir/INSTALL.txt"
  cp LICENSE THIRD-PARTY-NOTICES "$dir/"
  archive=VyrFX-Splinterix-$version-win64.zip
  make_zip "$dist/$archive" "$dir"
  made+=("$archive")
}

package_linux() {
  cmake --preset linux >/dev/null
  cmake --build --preset linux -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target splinterix_plugin splinterix-render
  local version top archive
  version=$(project_version)
  top=VyrFX-Splinterix-$version-linux-x86_64
  cmake --install build --prefix "$stage/linux/$top" --strip >/dev/null
  archive=$top.tar.gz
  make_tarball "$dist/$archive" "$stage/linux/$top"
  made+=("$archive")
}

package_macos() {
  bash scripts/build.sh macos >/dev/null
  bash scripts/check-macos-bundle.sh >/dev/null
  local version dir archive
  version=$(project_version)
  dir=$stage/macos
  mkdir -p "$dir"
  cp -R "build-macos/Vyr FX Splinterix.bundle" "$dir/"
  chmod 0755 "$dir/Vyr FX Splinterix.bundle/Contents/MacOS/Vyr FX Splinterix"
  sed -e "s/@VERSION@/$version/g" packaging/INSTALL-macos.txt >"$dir/INSTALL.txt"
  cp LICENSE THIRD-PARTY-NOTICES "$dir/"
  archive=VyrFX-Splinterix-$version-macos-universal.zip
  make_zip "$dist/$archive" "$dir"
  made+=("$archive")
}

flavours=("$@")
[ ${#flavours[@]} -gt 0 ] || flavours=(win64 linux macos)
for flavour in "${flavours[@]}"; do
  case "$flavour" in
    win64|linux|macos) "package_$flavour" ;;
    *) echo "package: unknown flavour $flavour" >&2; exit 2 ;;
  esac
done
(cd "$dist" && sha256sum -- "${made[@]}" >SHA256SUMS)
for archive in "${made[@]}" SHA256SUMS; do
  echo "package: dist/$archive ($(stat -c %s "$dist/$archive") bytes)"
done
