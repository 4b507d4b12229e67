#!/usr/bin/env bash
# The macOS bundle in CI: cross-build it, run the static checks, and prove the checks refuse broken
# bundles (scripts/test-package.sh packs it). Nothing here can run the bundle.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh macos
start=$SECONDS
bash scripts/build.sh macos
bash scripts/check-macos-bundle.sh

bundle="build-macos/Vyr FX Splinterix.bundle"
exe="Contents/MacOS/Vyr FX Splinterix"
work=$(mktemp -d "${TMPDIR:-/tmp}/splx-test-macos.XXXXXX")
trap 'rm -rf "$work"' EXIT
lipo=$(command -v llvm-lipo-14 || command -v llvm-lipo)

relink_arm64() {
  local copy=$1 objects=build-macos/arm64
  shift
  bash cmake/macos/link-bundle.sh "$PWD/build-macos/toolchain" aarch64-macos.11.0 "$@" -o "$work/arm64" \
    "$objects/CMakeFiles/splinterix_plugin.dir/src/plugin/module_exports.cpp.o" \
    "$objects/libsplinterix_core.a" "$objects/libsplx_glad.a"
  "$lipo" -create "$work/arm64" "build-macos/x86_64/Vyr FX Splinterix" -output "$copy/$exe"
}

# Each broken copy must be refused.
broken() {
  local what=$1 copy=$work/$1.bundle
  rm -rf "$copy"
  cp -R "$bundle" "$copy"
  case "$what" in
    arm64-only) "$lipo" "$bundle/$exe" -thin arm64 -output "$copy/$exe" ;;
    x86_64-only) "$lipo" "$bundle/$exe" -extract x86_64 -output "$copy/$exe" ;;
    not-a-bundle) sed -i 's|<string>BNDL</string>|<string>APPL</string>|' "$copy/Contents/Info.plist" ;;
    old-version) python3 - "$copy/Contents/Info.plist" <<'PY'
import plistlib, sys
with open(sys.argv[1], "rb") as f:
    info = plistlib.load(f)
info["CFBundleShortVersionString"] = "0.0.1"
with open(sys.argv[1], "wb") as f:
    plistlib.dump(info, f)
PY
      ;;
    # The arm64 slice linked again, without its signature or without the exports list.
    unsigned-arm64) relink_arm64 "$copy" -Wl,-no_adhoc_codesign -Wl,-exported_symbols_list,src/plugin/module_exports.exp ;;
    every-export) relink_arm64 "$copy" ;;
    malformed-plist) printf '<plist><dict><key>x</key></plist>' > "$copy/Contents/Info.plist" ;;
  esac
  if bash scripts/check-macos-bundle.sh "$copy" 2>"$work/$what.err" >/dev/null; then
    echo "test-macos: the checks accepted a broken bundle ($what)" >&2
    exit 1
  fi
  echo "refused $what: $(head -n 1 "$work/$what.err")"
}
for what in arm64-only x86_64-only unsigned-arm64 every-export not-a-bundle old-version malformed-plist; do
  broken "$what"
done

echo "test-macos: the bundle passes the checks and every broken copy is refused; $((SECONDS - start)) s"
