#!/usr/bin/env bash
# What a real GPU compiler makes of every program the plug-in builds, with no GPU: Mesa's Vulkan
# driver for AMD (RADV) compiles for a chip named by RADV_FORCE_FAMILY on its null device, and
# splinterix-gpu-counts reads the compiler's statistics and counts its machine code.
# Usage: scripts/bench-gpu-compiler.sh [--keep FOLDER] [CHIP...]
#   CHIP: RADV family names; default navi21 (RDNA2), vangogh (integrated RDNA2), gfx1100 (RDNA3),
#   polaris10 (GCN4). --keep FOLDER leaves the GLSL, SPIR-V, statistics and disassembly there.
# Prints one table per chip. Exits non-zero when a program does not compile for a chip.
# Columns (see BENCHMARKS.md): vector instructions of the fragment stage, in total and along the
# ordinary path (a shard that is not the crushed middle, "Tone" Original); transcendentals and
# texture reads (path); VGPRs; waves per SIMD as the driver reports them; weighted per pixel =
# path vector instructions with a transcendental counted 4; "vs copy" = estimated frame time
# against the pass-through copy on a GPU of about 40 flops per byte of memory bandwidth.
set -euo pipefail
cd "$(dirname "$0")/.."
keep=
chips=()
while [ $# -gt 0 ]; do
  case "$1" in
    --keep) keep=$2; shift 2 ;;
    -*) echo "usage: $0 [--keep FOLDER] [CHIP...]" >&2; exit 2 ;;
    *) chips+=("$1"); shift ;;
  esac
done
[ ${#chips[@]} -gt 0 ] || chips=(navi21 vangogh gfx1100 polaris10)
icd=/usr/share/vulkan/icd.d/radeon_icd.x86_64.json
for tool in glslangValidator; do
  command -v "$tool" >/dev/null || { echo "bench-gpu-compiler: $tool is missing (bash scripts/install-deps.sh test)" >&2; exit 1; }
done
[ -f "$icd" ] || { echo "bench-gpu-compiler: RADV is missing ($icd; bash scripts/install-deps.sh test)" >&2; exit 1; }

# An existing build keeps its own options (its benchmarks, say); a fresh checkout gets the preset.
[ -f build/CMakeCache.txt ] || cmake --preset linux >/dev/null
cmake --build build --target splinterix-shaders splinterix-gpu-counts >/dev/null
[ -x build/tools/gpu-counts/splinterix-gpu-counts ] || {
  echo "bench-gpu-compiler: splinterix-gpu-counts was not built (libvulkan-dev missing?)" >&2; exit 1; }
counts=$PWD/build/tools/gpu-counts/splinterix-gpu-counts

if [ -n "$keep" ]; then
  mkdir -p "$keep"
  work=$(cd "$keep" && pwd)
else
  work=$(mktemp -d "${TMPDIR:-/tmp}/splx-gpu.XXXXXX")
  trap 'rm -rf "$work"' EXIT
fi
build/tools/shaders/splinterix-shaders "$work" >"$work/programs.txt"

# The ordinary path, by specialising the program: the bodies of the branches that an ordinary
# shard with "Tone" Original skips (the crushed middle's ring radius and its whitening, the
# two-colour tone, a hairline beyond its end) are emptied with if (false), and nothing else
# changes: the selects every pixel pays stay, and so do the branches an ordinary shard may take
# (missing rings). Whatever code those branches alone need goes with them. A substitution that no
# longer matches fails the run, so that the path cannot silently become the whole program.
specialise() {  # SRC DST
  python3 - "$1" "$2" <<'PY'
import re, sys
src, dst = sys.argv[1], sys.argv[2]
text = open(src).read()
cuts = [(r"if \(middle\) \{", "if (false) {"),
        (r"if \(sh\.id\.y < 0\.0\) \{", "if (false) {"),
        (r"if \(uTone\.x > 0\.5\) \{", "if (false) {"),
        (r"if \(r < min\(len2, Rf \+ 1\.0\)\) \{", "if (false) {")]
for pattern, repl in cuts:
    text, n = re.subn(pattern, repl, text)
    if n == 0:
        sys.exit("bench-gpu-compiler: the ordinary path's branch '%s' is gone from %s" % (pattern, src))
open(dst, "w").write(text)
PY
}

status=0
compile() {  # NAME -> NAME.vert.spv, NAME.frag.spv
  local s
  for s in vert frag; do
    if ! (cd "$work" && glslangValidator -V -R --aml --amb --sdub Globals 0 1 -o "$1.$s.spv" "$1.$s" >"$1.$s.log" 2>&1); then
      cat "$work/$1.$s.log" >&2
      echo "bench-gpu-compiler: $1.$s does not compile for Vulkan" >&2
      return 1
    fi
  done
}
programs=()
while IFS=$'\t' read -r name _; do
  programs+=("$name")
  compile "$name" || status=1
  if [ "${name#shatter}" != "$name" ]; then
    cp "$work/$name.vert" "$work/$name.path.vert"
    specialise "$work/$name.frag" "$work/$name.path.frag" || status=1
    compile "$name.path" || status=1
  fi
done <"$work/programs.txt"
[ $status -eq 0 ] || exit $status

stat() {  # FILE STAGE KEY
  awk -F'\t' -v s="$2" -v k="$3" '$1 == s && $2 == k { print $3; exit }' "$1"
}
for chip in "${chips[@]}"; do
  mkdir -p "$work/$chip"
  for name in "${programs[@]}" $(printf '%s\n' "${programs[@]}" | grep '^shatter' | sed 's/$/.path/'); do
    mkdir -p "$work/$chip/$name"
    if ! MESA_SHADER_CACHE_DISABLE=true VK_ICD_FILENAMES=$icd RADV_FORCE_FAMILY=$chip \
        "$counts" "$work/$name.vert.spv" "$work/$name.frag.spv" --dump "$work/$chip/$name" \
        >"$work/$chip/$name.txt" 2>"$work/$chip/$name.err"; then
      cat "$work/$chip/$name.err" >&2
      echo "bench-gpu-compiler: $name: no pipeline for $chip" >&2
      status=1
    fi
  done
  [ $status -eq 0 ] || continue
  echo "## $chip: $(stat "$work/$chip/blit.txt" device name)"
  echo
  echo "| program | vector instr. (total / path) | transcendental (path) | texture reads | VGPRs | waves/SIMD | weighted per pixel (path) | vs the copy | compile ms |"
  echo "|---|---|---|---|---|---|---|---|---|"
  copyw=
  for name in "${programs[@]}"; do
    f=$work/$chip/$name.txt
    p=$f
    [ -f "$work/$chip/$name.path.txt" ] && p=$work/$chip/$name.path.txt
    vt=$(stat "$f" fragment vector)
    vp=$(stat "$p" fragment vector)
    tp=$(stat "$p" fragment transcendental)
    tex=$(stat "$p" fragment texture-reads)
    vg=$(stat "$f" fragment stat:VGPRs)
    waves=$(stat "$f" fragment "stat:Subgroups per SIMD")
    ms=$(stat "$f" pipeline compile-ms)
    w=$((vp + 3 * tp))
    # Frame time in units of the copy's: arithmetic at 20 weighted instructions per byte (about
    # 40 flops per byte of bandwidth) or memory (the copy moves 8 bytes a pixel, the effect
    # 12: it reads the input and the target it blends over), whichever is slower.
    if [ "$name" = blit ]; then
      copyw=$w
      rel=$(awk -v w="$w" 'BEGIN { t = w / 20; if (t < 8) t = 8; printf "%.1fx", t / 8 }')
      label="pass-through copy"
    else
      rel=$(awk -v w="$w" 'BEGIN { t = w / 20; if (t < 12) t = 12; printf "%.1fx", t / 8 }')
      label=$(awk -F'\t' -v n="$name" '$1 == n { print $2 }' "$work/programs.txt")
    fi
    echo "| $label | $vt / $vp | $tp | $tex | $vg | $waves | $w | $rel | $ms |"
  done
  # The box pass: the quad-box vertex stage of the shatter programs, four vertices a box.
  f=$work/$chip/shatter.txt
  echo "| box pass (vertex stage, per vertex) | $(stat "$f" vertex vector) | $(stat "$f" vertex transcendental) | 0 | $(stat "$f" vertex stat:VGPRs) | $(stat "$f" vertex "stat:Subgroups per SIMD") | | | |"
  echo "| copy's full-screen triangle (vertex stage) | $(stat "$work/$chip/blit.txt" vertex vector) | $(stat "$work/$chip/blit.txt" vertex transcendental) | 0 | $(stat "$work/$chip/blit.txt" vertex stat:VGPRs) | $(stat "$work/$chip/blit.txt" vertex "stat:Subgroups per SIMD") | | | |"
  echo
  echo "(copy: $copyw weighted instructions per pixel; the compiler's own figures per program are in the statistics it reports, e.g. \"Inverse Throughput\" $(stat "$work/$chip/shatter-no-explode.txt" fragment "stat:Inverse Throughput") without and $(stat "$work/$chip/shatter.txt" fragment "stat:Inverse Throughput") with explode, $(stat "$work/$chip/blit.txt" fragment "stat:Inverse Throughput") for the copy)"
  echo
done
exit $status
