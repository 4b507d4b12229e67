#!/usr/bin/env bash
# The release archives: scripts/package.sh run twice gives the same bytes, the second time from a
# copy of the checkout in a folder whose path has a space (new file times, other build folders),
# the checksums file matches, and each archive holds what a user needs: the DLL with its version
# resource, splinterix-render.exe with its own, and INSTALL.txt (with how to get ffmpeg); the module, splinterix-render and the README; the macOS bundle, its
# executable executable, and INSTALL.txt. Each carries LICENSE and THIRD-PARTY-NOTICES, the render
# tool and the module load no GPL library, and the DLL, the .exe and the bundle load only the
# system's; each
# of those checks is shown to fail on a broken copy.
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
  if [ -e "$file" ]; then printf '%s\0' "$file"; fi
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
if [ "$zip_list" != "INSTALL.txt|LICENSE|THIRD-PARTY-NOTICES|Vyr FX Splinterix.dll|splinterix-render.exe|" ]; then
  echo "test-package: the zip holds $zip_list" >&2
  exit 1
fi
mkdir "$work/zip" && unzip -q "$zip" -d "$work/zip"
grep -q 'Documents\\Resolume Arena\\Extra Effects' "$work/zip/INSTALL.txt"
grep -q 'Documents\\Resolume Avenue\\Extra Effects' "$work/zip/INSTALL.txt"
grep -q "Product version  $version" "$work/zip/INSTALL.txt"
# How to get ffmpeg and where the tool looks for it.
for text in 'winget install ffmpeg' 'https://ffmpeg.org/download.html' 'set SPLX_FFMPEG=' 'set SPLX_FFPROBE=' \
            'the folder of splinterix-render.exe' 'the folders of PATH' 'never runs a program from the current folder'; do
  if ! grep -qF -- "$text" "$work/zip/INSTALL.txt"; then
    echo "test-package: the zip's INSTALL.txt does not say $text" >&2
    exit 1
  fi
done
for file in "Vyr FX Splinterix.dll" splinterix-render.exe; do
  python3 scripts/pe-version.py "$work/zip/$file" | grep -qxF "ProductVersion=$version"
done
python3 scripts/pe-version.py "$work/zip/splinterix-render.exe" | grep -qxF "OriginalFilename=splinterix-render.exe"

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
if [ "$mac_list" != "INSTALL.txt|LICENSE|THIRD-PARTY-NOTICES|Vyr FX Splinterix.bundle/Contents/Info.plist|$mac_exe|" ]; then
  echo "test-package: the macOS zip holds $mac_list" >&2
  exit 1
fi
if ! zipinfo "$mac_zip" "$mac_exe" | grep -q '^-rwxr-xr-x'; then
  echo "test-package: the bundle's executable is not executable in the macOS zip" >&2
  exit 1
fi

# Licence checks on the unpacked files, each also run on a broken copy that it must refuse.
mkdir "$work/mac" && unzip -q "$mac_zip" -d "$work/mac"
bash scripts/check-notices.sh "$zip" "$tarball" "$mac_zip"
bash scripts/check-linux-deps.sh "$work/tar/$top/bin/splinterix-render" "$work/tar/$top/lib/ffgl/Vyr FX Splinterix.so"
bash scripts/check-dll-exports.sh "$work/zip/Vyr FX Splinterix.dll" >/dev/null
bash scripts/check-dll-exports.sh "$work/zip/splinterix-render.exe" >/dev/null
bash scripts/check-macos-bundle.sh "$work/mac/Vyr FX Splinterix.bundle" >/dev/null
# broken_copy FROM TO OLD NEW: a copy of FROM with every OLD turned into NEW, the same length.
broken_copy() {
  python3 - "$@" <<'PY'
import sys
source, target, old, new = sys.argv[1:]
data = open(source, "rb").read()
assert len(old) == len(new) and old.encode() in data, f"{old} is not in {source}"
open(target, "wb").write(data.replace(old.encode(), new.encode()))
PY
}
# refuses TEXT COMMAND...: COMMAND fails and says TEXT.
refuses() {
  local text=$1 said; shift
  if said=$("$@" 2>&1); then
    echo "test-package: $* passed on a broken copy" >&2
    exit 1
  fi
  if ! grep -qiF -- "$text" <<<"$said"; then
    printf '%s\n' "$said" >&2
    echo "test-package: $* failed on a broken copy without naming $text" >&2
    exit 1
  fi
}
cp "$zip" "$work/no-license.zip" && zip -q -d "$work/no-license.zip" LICENSE
refuses "has no LICENSE" bash scripts/check-notices.sh "$work/no-license.zip"
mkdir "$work/broken" && cp -R "$work/tar/$top" "$work/broken/"
rm "$work/broken/$top/share/doc/vyrfx-splinterix/THIRD-PARTY-NOTICES"
tar -czf "$work/no-notices.tar.gz" -C "$work/broken" "$top"
refuses "has no THIRD-PARTY-NOTICES" bash scripts/check-notices.sh "$work/no-notices.tar.gz"
broken_copy "$work/tar/$top/bin/splinterix-render" "$work/gpl-render" libpng16.so.16 libfftw3f.so.3
refuses libfftw3f.so.3 bash scripts/check-linux-deps.sh "$work/gpl-render"
mkdir "$work/dll" && broken_copy "$work/zip/Vyr FX Splinterix.dll" "$work/dll/broken.dll" KERNEL32.dll KERNELXX.dll
refuses kernelxx.dll bash scripts/check-dll-exports.sh "$work/dll/broken.dll"
# The program as if linked with the GCC runtime as a DLL, which a Windows machine does not have.
broken_copy "$work/zip/splinterix-render.exe" "$work/dll/broken.exe" KERNEL32.dll libgcc_s.dll
refuses libgcc_s.dll bash scripts/check-dll-exports.sh "$work/dll/broken.exe"
cp -R "$work/mac/Vyr FX Splinterix.bundle" "$work/broken.bundle"
broken_copy "$work/mac/$mac_exe" "$work/broken.bundle/Contents/MacOS/Vyr FX Splinterix" \
  /usr/lib/libSystem.B.dylib /opt/lib/libSystem.B.dylib
refuses /opt/lib/libSystem.B.dylib bash scripts/check-macos-bundle.sh "$work/broken.bundle"
echo "test-package: the three archives are reproducible and complete"
