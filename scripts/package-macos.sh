#!/usr/bin/env bash
# The macOS archive VyrFX-Splinterix-<version>-macos-universal.zip: "Vyr FX Splinterix.bundle"
# and INSTALL.txt, reproducible (file times from the commit, names sorted, fixed modes, zip -X).
#   scripts/package-macos.sh [dist folder, default dist]   builds, checks and packs the bundle
# Sourced by another script, it only defines package_macos, which uses that script's $stage,
# $dist and $epoch and appends the archive's name to its `made` array.

package_macos() {
  bash scripts/build.sh macos >/dev/null
  bash scripts/check-macos-bundle.sh >/dev/null
  local version dir archive
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' build-macos/arm64/CMakeCache.txt)
  dir=$stage/macos
  rm -rf "$dir"
  mkdir -p "$dir"
  cp -R "build-macos/Vyr FX Splinterix.bundle" "$dir/"
  sed -e "s/@VERSION@/$version/g" packaging/INSTALL-macos.txt >"$dir/INSTALL.txt"
  find "$dir" -type d -exec chmod 0755 {} +
  find "$dir" -type f -exec chmod 0644 {} +
  chmod 0755 "$dir/Vyr FX Splinterix.bundle/Contents/MacOS/Vyr FX Splinterix"
  find "$dir" -exec touch -h -d "@$epoch" {} +
  archive=VyrFX-Splinterix-$version-macos-universal.zip
  rm -f "$dist/$archive"
  # zip keeps the Unix modes, so the executable stays executable after unpacking on a Mac.
  (cd "$dir" && find . -type f | sed 's|^\./||' | LC_ALL=C sort | TZ=UTC zip -q -X -D -9 "$dist/$archive" -@)
  made+=("$archive")
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  cd "$(dirname "$0")/.."
  umask 022
  export LC_ALL=C TZ=UTC
  epoch=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || true)}
  [ -n "$epoch" ] || { echo "package-macos: no commit to take the file times from; set SOURCE_DATE_EPOCH" >&2; exit 1; }
  dist=${1:-$PWD/dist}
  mkdir -p "$dist"
  dist=$(cd "$dist" && pwd)
  stage=$(mktemp -d "${TMPDIR:-/tmp}/splx-package-macos.XXXXXX")
  trap 'rm -rf "$stage"' EXIT
  made=()
  package_macos
  echo "package-macos: $dist/${made[0]} ($(stat -c %s "$dist/${made[0]}") bytes)"
fi
