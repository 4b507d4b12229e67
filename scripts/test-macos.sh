#!/usr/bin/env bash
# The macOS bundle in CI: cross-build it, run the static checks, and prove the checks refuse broken
# bundles (scripts/test-package.sh packs it). Then run it: the Mach-O test host (tools/machohost)
# loads the x86_64 slice into a Linux process, draws with it through Mesa and compares its pictures
# with the Linux module's; the same host cross-built for arm64 runs the arm64 slice's non-GL calls
# and a caught exception under qemu-aarch64. A copy with an unknown import or a broken unwind table
# must fail the host.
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

# ---- running the bundle
run_start=$SECONDS
cmake --preset linux >/dev/null
cmake --build build --target splinterix-machohost splinterix_plugin -j "$(nproc)"
host=build/tools/machohost/splinterix-machohost
module="build/Vyr FX Splinterix.so"
x86="$work/x86_64"
"$lipo" "$bundle/$exe" -thin x86_64 -output "$x86"

# The x86_64 slice, with GL, against the Linux module's pictures.
if ! timeout 300 "$host" "$bundle" "$module" >"$work/x86.txt" 2>&1; then
  cat "$work/x86.txt"
  echo "test-macos: the x86_64 slice failed in the Mach-O host" >&2
  exit 1
fi
grep -E '^machohost: ' "$work/x86.txt"

# A copy with an unknown import, and one whose unwind table defers a function to a record that
# is no FDE of it, must
# each fail the host with a message that names the fault.
expect_refusal() {
  local what=$1 copy=$2 pattern=$3
  if timeout 120 "$host" --no-gl "$copy" >"$work/$what.txt" 2>&1; then
    echo "test-macos: the Mach-O host accepted a broken slice ($what)" >&2
    exit 1
  fi
  grep -q -- "$pattern" "$work/$what.txt" || { cat "$work/$what.txt"; echo "test-macos: no message about $what" >&2; exit 1; }
  echo "refused $what: $(grep -m1 -- "$pattern" "$work/$what.txt")"
}
python3 tools/machohost/macho_patch.py rename-import "$x86" _strnlen _strnlez "$work/unknown-import"
expect_refusal unknown-import "$work/unknown-import" "_strnlez"
python3 tools/machohost/macho_patch.py break-unwind "$x86" "$work/broken-unwind"
expect_refusal broken-unwind "$work/broken-unwind" "FAIL: the compact unwind table"

# The arm64 slice under qemu: the loader cross-built for aarch64, without GL.
cross=build/machohost-arm64
mkdir -p "$cross"
aarch64-linux-gnu-gcc -O1 -Ibuild/glad/include -c build/glad/src/gl.c -o "$cross/gl.o"
aarch64-linux-gnu-g++ -std=c++20 -O1 -DMACHOHOST_NO_GL -Itools -Isrc -Ibuild/glad/include \
  tools/machohost/main.cpp tools/machohost/macho_image.cpp tools/machohost/compact_unwind.cpp \
  tools/machohost/darwin_shims.cpp tools/machohost/darwin_variadic.cpp tools/host_core/ffgl_host.cpp \
  "$cross/gl.o" -ldl -lpthread -o "$cross/splinterix-machohost"
if ! QEMU_LD_PREFIX=/usr/aarch64-linux-gnu timeout 300 qemu-aarch64 "$cross/splinterix-machohost" --no-gl "$bundle" \
     >"$work/arm64.txt" 2>&1; then
  cat "$work/arm64.txt"
  echo "test-macos: the arm64 slice failed in the Mach-O host under qemu" >&2
  exit 1
fi
grep -E '^machohost: ' "$work/arm64.txt"
echo "test-macos: the bundle ran in the Mach-O host on both slices; $((SECONDS - run_start)) s (whole run $((SECONDS - start)) s)"
