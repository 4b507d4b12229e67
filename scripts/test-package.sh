#!/usr/bin/env bash
# The release archives: scripts/package.sh run twice gives the same bytes, the second time from a
# copy of the checkout in a folder whose path has a space (new file times, other build folders),
# the checksums file matches, and each archive holds what a user needs: the DLL with its version
# resource and INSTALL.txt; the module, splinterix-render and the README; the macOS bundle, its
# executable executable, and INSTALL.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d "${TMPDIR:-/tmp}/splx-pkgtest.XXXXXX")
trap 'rm -rf "$work"' EXIT

epoch=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
export SOURCE_DATE_EPOCH=$epoch
bash scripts/package.sh >"$work/first.log"
mkdir "$work/first"
names=$(sed -n 's|^package: dist/\([^ ]*\) .*|\1|p' "$work/first.log")
for name in $names; do cp "dist/$name" "$work/first/"; done

# The copy: the tracked files as they are now, with new file times. Its Zig toolchain is this
# checkout's, reached through the copy's folder (so the toolchain's path has the space too, and
# nothing is downloaded or rebuilt).
copy="$work/pk two/src"
mkdir -p "$copy/build-macos"
git ls-files -z | while IFS= read -r -d '' file; do
  [ -e "$file" ] && printf '%s\0' "$file"
done | xargs -0 cp --parents -t "$copy"
ln -s "$PWD/build-macos/toolchain" "$copy/build-macos/toolchain"
(cd "$copy" && bash scripts/package.sh) >"$work/second.log"
cat "$work/second.log"
for name in $names; do
  if ! cmp -s "$copy/dist/$name" "$work/first/$name"; then
    echo "test-package: dist/$name differs between the checkout and a copy in \"pk two\"" >&2
    exit 1
  fi
done
(cd dist && sha256sum --quiet -c SHA256SUMS)

source scripts/version.sh
version=$(project_version)
zip=dist/VyrFX-Splinterix-$version-win64.zip
tarball=dist/VyrFX-Splinterix-$version-linux-x86_64.tar.gz
zip_list=$(unzip -Z1 "$zip" | tr '\n' '|')
if [ "$zip_list" != "INSTALL.txt|Vyr FX Splinterix.dll|" ]; then
  echo "test-package: the zip holds $zip_list" >&2
  exit 1
fi
mkdir "$work/zip" && unzip -q "$zip" -d "$work/zip"
grep -q 'Documents\\Resolume Arena\\Extra Effects' "$work/zip/INSTALL.txt"
grep -q 'Documents\\Resolume Avenue\\Extra Effects' "$work/zip/INSTALL.txt"
grep -q "Product version  $version" "$work/zip/INSTALL.txt"
python3 scripts/pe-version.py "$work/zip/Vyr FX Splinterix.dll" | grep -qxF "ProductVersion=$version"

top=VyrFX-Splinterix-$version-linux-x86_64
tar_list=$(tar -tzf "$tarball")
for path in "$top/bin/splinterix-render" "$top/lib/ffgl/Vyr FX Splinterix.so" \
            "$top/share/doc/vyrfx-splinterix/README.md" "$top/share/doc/vyrfx-splinterix/CHANGELOG.md"; do
  if ! grep -qxF "$path" <<<"$tar_list"; then
    echo "test-package: the tarball lacks $path" >&2
    exit 1
  fi
done
mkdir "$work/tar" && tar -xzf "$tarball" -C "$work/tar"
"$work/tar/$top/bin/splinterix-render" --help >/dev/null

mac_zip=dist/VyrFX-Splinterix-$version-macos-universal.zip
mac_exe="Vyr FX Splinterix.bundle/Contents/MacOS/Vyr FX Splinterix"
mac_list=$(unzip -Z1 "$mac_zip" | tr '\n' '|')
if [ "$mac_list" != "INSTALL.txt|Vyr FX Splinterix.bundle/Contents/Info.plist|$mac_exe|" ]; then
  echo "test-package: the macOS zip holds $mac_list" >&2
  exit 1
fi
if ! zipinfo "$mac_zip" "$mac_exe" | grep -q '^-rwxr-xr-x'; then
  echo "test-package: the bundle's executable is not executable in the macOS zip" >&2
  exit 1
fi
echo "test-package: the three archives are reproducible and complete"
