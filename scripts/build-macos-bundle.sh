#!/usr/bin/env bash
# Cross-builds the macOS plug-in: both architectures with the pinned Zig toolchain (installed into
# build-macos/toolchain on first use), joined by llvm-lipo into
# build-macos/Vyr FX Splinterix.bundle. Nothing here runs on a Mac.
# Usage: scripts/build-macos-bundle.sh [extra cmake args...]
set -euo pipefail
cd "$(dirname "$0")/.."
out=build-macos
tools=$PWD/$out/toolchain
bash scripts/install-macos-toolchain.sh "$tools" >/dev/null
lipo=$(command -v llvm-lipo-14 || command -v llvm-lipo || true)
[ -n "$lipo" ] || { echo "llvm-lipo is missing: run scripts/install-deps.sh macos" >&2; exit 1; }

slices=()
for arch in arm64 x86_64; do
  cmake --preset "macos-$arch" "$@" >/dev/null
  cmake --build --preset "macos-$arch" -j "$(nproc)"
  slices+=("$out/$arch/Vyr FX Splinterix")
done

bundle="$out/Vyr FX Splinterix.bundle"
rm -rf "$bundle"
mkdir -p "$bundle/Contents/MacOS"
cp "$out/arm64/Info.plist" "$bundle/Contents/Info.plist"
"$lipo" -create "${slices[@]}" -output "$bundle/Contents/MacOS/Vyr FX Splinterix"
echo "built $bundle"
