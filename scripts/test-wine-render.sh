#!/usr/bin/env bash
# Runs splinterix-render.exe under Wine. First its Windows pieces one by one: child processes (their
# UTF-16 command lines, pipes, the job that ends them with the tool), the private part files
# (replacing a file, a file another program holds), the file system's answers, where ffmpeg is
# looked for, the fonts folder, Ctrl-C, the WGL context of a hidden window and the cross-built
# libpng and FreeType ("platform-check: N passed, 0 failed"); then the tool itself with the npm
# Windows ffmpeg: stills, sheets, HAP, MP4 with sound, sequences, ranges, a queue, Unicode paths,
# Ctrl-C and a full disk, its pictures compared with the Linux tool's; a loop's sound; and the
# README's render examples as written. A fresh prefix and home per run, an Xvfb display of its
# own, from a folder whose path has spaces, accents and an emoji.
# Usage: scripts/test-wine-render.sh [windows build folder, default build-win]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/wine-env.sh
build=${1:-build-win}
check="$build/tests/wine/splinterix-render-platform-check.exe"
build_for_wine test-wine-render "$build" "$check"
started=$SECONDS
start_wine_session test-wine-render
tools="$work/Render Tools Ünïcødé 🎬"
mkdir -p "$tools"
cp "$check" "$tools/"

# Wine draws its own fonts from outside the prefix; a real Windows has Tahoma in its fonts folder.
cp /usr/share/wine/fonts/tahoma.ttf "$WINEPREFIX/drive_c/windows/Fonts/"

rc=0
(cd "$tools" && timeout 300 "$wine" "$tools/splinterix-render-platform-check.exe" </dev/null) \
  >"$work/out.txt" 2>"$work/err.txt" || rc=$?
tr -d '\r' <"$work/out.txt" >"$work/check.txt"
cat "$work/check.txt"
summary=$(grep -E '^platform-check: [0-9]+ passed, [0-9]+ failed$' "$work/check.txt" | tail -n1 || true)
echo "test-wine-render: exit code $rc; whole run $((SECONDS - started)) s"
if [ "$rc" -ne 0 ] || [ -z "$summary" ] || ! [[ "$summary" =~ \ 0\ failed$ ]]; then
  if [ -s "$work/err.txt" ]; then echo "-- wine stderr:" >&2; tr -d '\r' <"$work/err.txt" | tail -n 40 >&2; fi
  echo "test-wine-render: the Windows pieces failed" >&2
  exit 1
fi

# ---- splinterix-render.exe itself, with the Windows ffmpeg and ffprobe from npm, in a folder whose
# path has spaces, accents and an emoji. Its pictures are compared with the Linux tool's at the same
# settings (99 % of the values within 2/255, as the GL comparisons), and its files read back with
# ffprobe.
tool="$build/tools/splinterix-render/splinterix-render.exe"
[ -f "$tool" ] || { echo "test-wine-render: missing $tool" >&2; exit 1; }
linux_tool=build/tools/splinterix-render/splinterix-render
[ -x "$linux_tool" ] || bash scripts/build.sh linux >/dev/null
bash scripts/fetch-windows-ffmpeg.sh "$build/ffmpeg" >/dev/null
# ffmpeg in this run's own folder: a copy still running after the tool is this run's.
cp "$tool" "$build/ffmpeg/ffmpeg.exe" "$build/ffmpeg/ffprobe.exe" "$tools/"
export SPLX_FFMPEG SPLX_FFPROBE
SPLX_FFMPEG=$(winepath -w "$tools/ffmpeg.exe" 2>/dev/null)
SPLX_FFPROBE=$(winepath -w "$tools/ffprobe.exe" 2>/dev/null)
font=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
winfont=$(winepath -w "$font" 2>/dev/null)
clips="$tools/Clips Größe 🎬"
mkdir -p "$clips"
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }
pass() { echo "ok   $*"; }
# Runs the Windows tool in the clips folder: its standard output and error in $work/run.txt.
render() {
  local rc=0
  (cd "$clips" && timeout 300 "$wine" "$tools/splinterix-render.exe" "$@" </dev/null) >"$work/run.raw" 2>&1 || rc=$?
  tr -d '\r' <"$work/run.raw" >"$work/run.txt"
  return "$rc"
}
# 99 % of the RGBA values of two pictures within 2/255.
same_picture() {
  python3 - "$1" "$2" <<'PY'
import subprocess, sys
def rgba(path):
    return subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "rgba", "-"],
                          capture_output=True, check=True).stdout
a, b = rgba(sys.argv[1]), rgba(sys.argv[2])
if len(a) != len(b) or not a:
    sys.exit(f"sizes differ: {len(a)} and {len(b)} bytes")
close = sum(1 for x, y in zip(a, b) if abs(x - y) <= 2)
share = close / len(a)
print(f"{share * 100:.2f} % within 2/255")
sys.exit(0 if share >= 0.99 else 1)
PY
}
frames() { ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$1"; }
tag() { ffprobe -v error -select_streams "$2" -show_entries stream=codec_tag_string,codec_name -of csv=p=0 "$1"; }

t0=$SECONDS
linux="$work/linux"
mkdir -p "$linux"
settings=(--size 320x180 --at 0.5 --font "$font")
winsettings=(--size 320x180 --at 0.5 --font "$winfont")
if render "${winsettings[@]}" "still ünï.png" && "$linux_tool" "${settings[@]}" "$linux/still.png" >/dev/null 2>&1; then
  if said=$(same_picture "$clips/still ünï.png" "$linux/still.png"); then pass "a still matches the Linux tool's ($said)"
  else fail "a still differs from the Linux tool's: $said"; fi
else fail "a still: $(tail -n 3 "$work/run.txt")"; fi

sheet=(--sheet "Tone=Original,Ice" --sheet "Seed=1,2")
if render "${winsettings[@]}" "${sheet[@]}" "sheet.png" && "$linux_tool" "${settings[@]}" "${sheet[@]}" "$linux/sheet.png" >/dev/null 2>&1; then
  if said=$(same_picture "$clips/sheet.png" "$linux/sheet.png"); then pass "a sheet with captions matches the Linux tool's ($said)"
  else fail "a sheet with captions differs from the Linux tool's: $said"; fi
else fail "a sheet: $(tail -n 3 "$work/run.txt")"; fi
# The captions' default font is the Windows fonts folder's.
if render --size 320x180 "${sheet[@]}" "sheet default font.png" && [ -s "$clips/sheet default font.png" ]; then
  pass "a sheet in the fonts folder's font"
else fail "a sheet in the default font: $(tail -n 3 "$work/run.txt")"; fi

if render --size 320x180 --duration 1 --codec hap "hap clip.mov" && [ "$(frames "$clips/hap clip.mov")" = 30 ] &&
   [ "$(tag "$clips/hap clip.mov" v:0)" = "hap,Hap1" ]; then
  pass "a HAP clip: 30 frames, tagged Hap1"
else fail "a HAP clip: $(tail -n 3 "$work/run.txt") $(tag "$clips/hap clip.mov" v:0 2>&1)"; fi

if render --size 160x90 --duration 1 "Größe 🎬 sub/ünï clip.mp4" && [ "$(frames "$clips/Größe 🎬 sub/ünï clip.mp4")" = 30 ] &&
   [ "$(tag "$clips/Größe 🎬 sub/ünï clip.mp4" v:0)" = "h264,avc1" ]; then
  pass "an MP4 under a new folder with accents and an emoji: 30 frames, H.264"
else fail "an MP4 in a Unicode folder: $(tail -n 3 "$work/run.txt")"; fi

ffmpeg -v error -y -f lavfi -i "sine=frequency=440:duration=3" "$clips/tone ü.wav"
if render --size 320x180 --duration 2 --audio "tone ü.wav" "with sound.mp4" &&
   [ "$(frames "$clips/with sound.mp4")" = 60 ] && [ "$(tag "$clips/with sound.mp4" v:0)" = "h264,avc1" ] &&
   [ "$(tag "$clips/with sound.mp4" a:0)" = "aac,mp4a" ]; then
  pass "an MP4 with sound: 60 frames of H.264 and an AAC track"
else fail "an MP4 with sound: $(tail -n 3 "$work/run.txt")"; fi

if render --frames 3 --size 160x90 "frames é/f%04d.png" && [ "$(ls "$clips/frames é" | tr '\n' ' ')" = "f0001.png f0002.png f0003.png " ]; then
  pass "a sequence of 3 frames, no part left"
else fail "a sequence: $(tail -n 3 "$work/run.txt") $(ls "$clips/frames é" 2>&1 | tr '\n' ' ')"; fi

# A farm's parts: two ranges fill one folder with the whole render's files, byte for byte.
range=(--frames 6 --size 160x90 --hit 0.05)
if render "${range[@]}" "whole/f%04d.png" && render "${range[@]}" --range 0-2 "parts/f%04d.png" &&
   render "${range[@]}" --range 3-5 "parts/f%04d.png" && [ "$(ls "$clips/parts" | wc -l)" = 6 ] &&
   diff -r "$clips/whole" "$clips/parts" >/dev/null; then
  pass "two ranges joined are the whole render, byte for byte"
else fail "ranges joined: $(tail -n 3 "$work/run.txt") $(diff -rq "$clips/whole" "$clips/parts" 2>&1 | head -n 2)"; fi

printf '%s\n' '--at 0.2 "job one.png"' '"missing input.mp4" "job two.png"' '--at 0.4 "job three.png"' >"$clips/queue ü.txt"
rc=0
render --size 160x90 --jobs "queue ü.txt" || rc=$?
if [ "$rc" -ne 0 ] && [ -s "$clips/job one.png" ] && [ -s "$clips/job three.png" ] && [ ! -e "$clips/job two.png" ] &&
   [ -z "$(find "$clips" -name '*.part')" ]; then
  pass "a queue with a failing job: the others written, the failure said (exit $rc)"
else fail "a queue with a failing job (exit $rc): $(tail -n 3 "$work/run.txt")"; fi
# Ctrl-C in the tool's console, 4 s into a 2-minute render: it ends, and leaves no file, no part
# and no ffmpeg behind.
said=$(cd "$clips" && timeout 120 "$wine" "$tools/splinterix-render-platform-check.exe" interrupt-tool \
         "$(winepath -w "$tools/splinterix-render.exe")" 4000 --size 640x360 --duration 120 "interrupted.mp4" \
         </dev/null 2>/dev/null | tr -d '\r') || true
# A child the job ends may take Wine a moment to take down.
for _ in $(seq 50); do
  left_ffmpeg=$(ps -eo stat=,args= | awk -v p="$tools/ffmpeg.exe" '$1 !~ /^Z/ && index($0, p) && !index($0, "awk ")' | wc -l)
  [ "$left_ffmpeg" -eq 0 ] && break
  sleep 0.1
done
[ "$left_ffmpeg" -eq 0 ] || ps -eo pid=,stat=,etime=,args= | awk -v p="$tools/ffmpeg.exe" 'index($0, p) && !index($0, "awk ")' | cut -c1-160
if [[ "$said" =~ ^[0-9]+$ ]] && [ "$said" -ne 0 ] && [ ! -e "$clips/interrupted.mp4" ] &&
   [ -z "$(find "$clips" -name '*.part')" ] && [ "$left_ffmpeg" -eq 0 ]; then
  pass "Ctrl-C mid-render: exit $said, nothing left, no ffmpeg left"
else fail "Ctrl-C mid-render: the check said '$said', $left_ffmpeg ffmpeg left, $(ls "$clips" | tr '\n' ' ')"; fi
# The Ctrl-C case's console event ends Wine's own RPC service too (rpcss.exe), and each program
# started after it waits 10 s for that service: the prefix's services start afresh here.
"$wineserver" -k
# A full disk: an MP4 and a sequence onto a small tmpfs that holds an old file. The render fails,
# says nothing was written, keeps the old file and leaves nothing else. Mounting takes root.
disk="$work/small disk"
mkdir -p "$disk"
if mount -t tmpfs -o size=192k tmpfs "$disk" 2>/dev/null; then
  for name in "full.mp4" "full%02d.png"; do
    first=${name/\%02d/01}
    rm -rf "${disk:?}"/*
    printf 'the old file' >"$disk/$first"
    rc=0
    render --size 640x360 --frames 30 --set "Grain=1" "$(winepath -w "$disk/$name")" || rc=$?
    left=$(ls -A "$disk" | tr '\n' ' ')
    if [ "$rc" -eq 1 ] && ! grep -q '^wrote' "$work/run.txt" && [ "$(cat "$disk/$first")" = "the old file" ] &&
       [ "$left" = "$first " ]; then
      pass "a full disk ($name): exit 1, the old file kept, nothing else left"
    else fail "a full disk ($name): exit $rc, left: $left; $(tail -n 2 "$work/run.txt")"; fi
  done
  umount "$disk"
else
  echo "test-wine-render: cannot mount a small tmpfs here (it takes root); the full-disk cases did not run"
fi

# ---- The files a render reads and writes beside its output, under names with spaces, accents and
# an emoji: settings saved and read back, a queue's job records for --skip-done, and a host's
# preferences that name a preset. MinGW's std::filesystem takes narrow strings in the ANSI code
# page, so each of these once garbled or lost such a name.
unicode_named_files() {
  local look="Réglages ü 🎬.txt" seq="frames é 🎬"
  if render --size 160x90 --at 0.4 --set "Tone=Ice" --save-settings "$look" "look direct.png" &&
     render --size 160x90 --at 0.4 --set "Tone=Ice" --save-settings "$look" "look direct.png" &&
     render --settings "$look" "look read.png" && cmp -s "$clips/look direct.png" "$clips/look read.png"; then
    pass "settings saved twice under a Unicode name and read back give the same picture"
  else fail "settings under a Unicode name: $(tail -n 2 "$work/run.txt")"; fi
  rm -rf "${clips:?}/$seq"
  local rc=0
  render --size 64x36 --frames 2 "$seq/bild ü%02d 🎬.png" &&
    render --size 64x36 --frames 2 "$seq/bild ü%02d 🎬.png" --save-settings "$seq/bild ü01 🎬.png" || rc=$?
  if [ "$rc" -eq 2 ] && grep -q "is the output" "$work/run.txt"; then
    pass "--save-settings naming a frame of the render's sequence in a Unicode folder: refused as the output"
  else fail "--save-settings over a frame (exit $rc): $(tail -n 2 "$work/run.txt")"; fi

  # A queue's records sit beside its outputs under their names; a second run skips both jobs.
  rm -rf "${clips:?}/$seq"
  printf '%s\n' '--at 0.2 "jöb ü 🎬.png"' "--frames 2 \"$seq/f%02d.png\"" >"$clips/queue records ü.txt"
  if render --size 64x36 --jobs "queue records ü.txt" && ! grep -q "no record" "$work/run.txt" &&
     [ -f "$clips/.jöb ü 🎬.png.splinterix-job" ] && [ -f "$clips/$seq/.f01.png.splinterix-job" ] &&
     render --size 64x36 --skip-done --jobs "queue records ü.txt" && grep -q "0 written, 2 skipped" "$work/run.txt"; then
    pass "--skip-done: the records keep the outputs' Unicode names, and both jobs are skipped"
  else fail "--skip-done with Unicode names: $(tail -n 3 "$work/run.txt") $(ls -A "$clips" | grep splinterix-job | tr '\n' ' ')"; fi

  # Absolute names in Windows' other spellings: a drive path with '/' and a \\?\ long path.
  local wclips forms="$clips/Formen ü 🎬"
  wclips=$(winepath -w "$clips" 2>/dev/null)
  rm -rf "$forms" && mkdir -p "$forms"
  printf '"%s"\n' "${wclips//\\//}/Formen ü 🎬/vorwärts ü.png" "\\\\?\\$wclips\\Formen ü 🎬\\lang ü.png" \
    >"$clips/queue forms ü.txt"
  if render --size 64x36 --at 0.2 --jobs "queue forms ü.txt" && ! grep -q "no record" "$work/run.txt" &&
     [ "$(ls -A "$forms" | tr '\n' ' ')" = ".lang ü.png.splinterix-job .vorwärts ü.png.splinterix-job lang ü.png vorwärts ü.png " ] &&
     render --size 64x36 --at 0.2 --skip-done --jobs "queue forms ü.txt" && grep -q "0 written, 2 skipped" "$work/run.txt"; then
    pass "a queue to Z:/... and \\\\?\\Z:\\... names: both written with their records, then skipped"
  else fail "a queue to Z:/ and \\\\?\\ names: $(tail -n 2 "$work/run.txt" | cut -c1-200) $(ls -A "$forms" | tr '\n' ' ')"; fi

  # The host's preferences that only name a preset, in a host folder with such a name: followed to
  # the preset, with '/' and with '\' between the folders.
  local host="$clips/Résolume Ärena 🎬"
  mkdir -p "$host/Preferences" "$host/Presets/Advanced Output"
  cp examples/stage-two-screens.xml "$host/Presets/Advanced Output/Bühne 🎬.xml"
  printf '%s' '<XmlState><ScreenSetup name="ScreenSetup" presetFile="Bühne 🎬"><versionInfo/></ScreenSetup></XmlState>' \
    >"$host/Preferences/AdvancedOutput.xml"
  local slices=(--size 96x54 --at 0.4 --set "Screen=2")
  if render --list-slices "Résolume Ärena 🎬/Presets/Advanced Output/Bühne 🎬.xml" &&
     grep -q ": 2 screens, composition 1920x1080, 6 slices$" "$work/run.txt" &&
     render "${slices[@]}" --slices "Résolume Ärena 🎬/Presets/Advanced Output/Bühne 🎬.xml" "slices direct.png" &&
     render "${slices[@]}" --slices "Résolume Ärena 🎬/Preferences/AdvancedOutput.xml" "slices named.png" &&
     grep -q 'names the preset "Bühne 🎬"' "$work/run.txt" &&
     render "${slices[@]}" --slices 'Résolume Ärena 🎬\Preferences\AdvancedOutput.xml' "slices back.png" &&
     cmp -s "$clips/slices direct.png" "$clips/slices named.png" && cmp -s "$clips/slices direct.png" "$clips/slices back.png"; then
    pass "--list-slices and --slices under Unicode names, a preset the host names followed with '/' and '\\'"
  else fail "--slices with Unicode names: $(tail -n 2 "$work/run.txt")"; fi
}
unicode_named_files

# ---- What the tool says on Windows: --gpu lists the adapters and what OpenGL draws with, and
# refuses an adapter it cannot draw on (Windows, not the program, chooses it); the help and the
# messages name Windows' ways (winget, attrib, Ctrl-Break), not Linux's.
windows_words() {
  local rc=0
  if render --gpu list && grep -q "^0: " "$work/run.txt" &&
     grep -q "^OpenGL draws with .*Windows, not --gpu, chooses OpenGL's adapter" "$work/run.txt"; then
    pass "--gpu list names the adapters and what OpenGL draws with"
  else fail "--gpu list: $(head -n 3 "$work/run.txt")"; fi
  rm -f "$clips/gpu.png"
  render --gpu 0 --size 64x36 --at 0.2 "gpu.png" || rc=$?
  if [ "$rc" -eq 1 ] && grep -q "cannot be honoured: OpenGL draws with .*Windows, not --gpu, chooses" "$work/run.txt" &&
     [ ! -e "$clips/gpu.png" ]; then
    pass "--gpu 0, an adapter OpenGL does not draw on here: refused, saying what chooses it"
  else fail "--gpu 0 (exit $rc): $(tail -n 2 "$work/run.txt")"; fi
  rc=0
  SPLX_FFMPEG='C:\nowhere\ffmpeg.exe' render --size 64x36 --duration 1 "no ffmpeg.mp4" || rc=$?
  if [ "$rc" -eq 1 ] && grep -q 'winget install ffmpeg' "$work/run.txt" && ! grep -q 'install-deps' "$work/run.txt"; then
    pass "ffmpeg missing: the message says how to get it on Windows"
  else fail "ffmpeg missing (exit $rc): $(tail -n 2 "$work/run.txt")"; fi
  render --size 64x36 --at 0.2 --save-settings "kept ü.txt" "kept.png" && chmod a-w "$clips/kept ü.txt"
  rc=0
  render --size 64x36 --at 0.2 --save-settings "kept ü.txt" "kept.png" || rc=$?
  if [ "$rc" -eq 2 ] && grep -q "is read-only; clear its read-only attribute (attrib -r" "$work/run.txt" &&
     render --help && grep -q "Ctrl-Break" "$work/run.txt" && ! grep -q "SIGHUP\|(\.so)\|EGL" "$work/run.txt"; then
    pass "a read-only file and --help in Windows' words"
  else fail "Windows' words (exit $rc): $(grep -m 2 "read-only\|SIGHUP\|\.so)\|EGL" "$work/run.txt")"; fi
  chmod u+w "$clips/kept ü.txt"
}
windows_words

# ---- The README's render examples and a loop's sound, under the Windows ffmpeg. Each process of a
# render here has at most memory_cap bytes of address space: a runaway ffmpeg then fails its line
# in seconds instead of filling the machine's memory.
memory_cap=$((6 * 1024 * 1024 * 1024))

# The inputs the README's examples name, in FOLDER: a clip with a camera's 48 kHz stereo sound,
# longer than the loops and the range the lines take, a longer one with 44.1 kHz sound, a portrait
# clip, a stream, a song, a photo, a picture sequence, the slices example, a queue, and the
# README's own chorus.txt.
readme_inputs() {
  local d=$1 lavfi=(ffmpeg -v error -y -f lavfi)
  mkdir -p "$d/shots" "$d/examples"
  "${lavfi[@]}" -i "testsrc2=s=192x108:r=30:d=30" -f lavfi -i "sine=f=220:b=4:r=48000:d=30" \
    -ac 2 -c:v libx264 -pix_fmt yuv420p -c:a aac "$d/clip.mp4"
  "${lavfi[@]}" -i "testsrc2=s=192x108:r=25:d=21" -f lavfi -i "sine=f=330:r=44100:d=21" \
    -c:v libx264 -pix_fmt yuv420p -c:a aac "$d/long.mp4"
  "${lavfi[@]}" -i "testsrc2=s=108x192:r=30:d=2" -c:v libx264 -pix_fmt yuv420p "$d/portrait.mp4"
  "${lavfi[@]}" -i "testsrc2=s=192x108:r=30:d=12" -c:v ffv1 "$d/live.mkv"
  "${lavfi[@]}" -i "sine=f=55:b=2:r=48000:d=5" "$d/song.wav"
  "${lavfi[@]}" -i "testsrc2=s=320x240" -frames:v 1 "$d/photo.jpg"
  "${lavfi[@]}" -i "testsrc2=s=192x108:r=10" -frames:v 10 -start_number 1 "$d/shots/shot_%04d.png"
  cp examples/stage-two-screens.xml "$d/examples/"
  printf '%s\n' '--duration 1 a1.mp4' '--duration 1 --set "Tone=Ice" a2.mp4' >"$d/show.txt"
  awk '/^ *# chorus.txt$/ {on = 1; next} on && /^ *$/ {exit} on {sub(/^ +/, ""); print}' README.md >"$d/chorus.txt"
}

# Every README line that calls $R, as written, with R the .exe under Wine (scripts/readme_examples.py
# says what is checked and which lines are skipped, and why).
readme_examples() {
  local d="$clips/README examples" started=$SECONDS rc=0
  mkdir -p "$d"
  readme_inputs "$d"
  # $R stands unquoted in the README's lines: a name without spaces, in the folder they run in.
  printf '#!/usr/bin/env bash\nexec %q %q "$@"\n' "$wine" "$tools/splinterix-render.exe" >"$d/splinterix-render"
  chmod +x "$d/splinterix-render"
  python3 scripts/readme_examples.py README.md "$d" ./splinterix-render "$memory_cap" 300 \
    "$wine" "$tools/ffprobe.exe" | tee "$work/readme.txt" || rc=$?
  echo "test-wine-render: the README's examples took $((SECONDS - started)) s"
  if [ "$rc" -eq 0 ]; then pass "the README's examples: $(tail -n 1 "$work/readme.txt")"
  else fail "the README's examples: $(tail -n 1 "$work/readme.txt")"; fi
}

# A loop of a clip whose 48 kHz sound outlasts the loop: ffmpeg 4.1 filled the memory with an
# endless loop of it. A part at the end of a 10-loop render carries the same sound, sample for
# sample, as the Linux tool's part.
loop_sound() {
  local look=(--bpm 120 --loop 2b --duration 10 --range 270-299 --codec hap) rc=0 said
  ffmpeg -v error -y -f lavfi -i "testsrc2=s=64x36:r=30:d=12" -f lavfi -i "sine=f=220:b=4:r=48000:d=12" \
    -ac 2 -c:v libx264 -pix_fmt yuv420p -c:a aac "$clips/camera clip.mp4"
  (ulimit -v $((memory_cap / 1024)); render "camera clip.mp4" "${look[@]}" "loop part.mov") || rc=$?
  "$linux_tool" "$clips/camera clip.mp4" "${look[@]}" "$linux/loop part.mov" >/dev/null 2>&1 || true
  sound_md5() { ffmpeg -v error -i "$1" -map 0:a -f md5 - 2>&1 || true; }
  said=$(sound_md5 "$clips/loop part.mov")
  if [ "$rc" -eq 0 ] && [ "$(frames "$clips/loop part.mov")" = 30 ] &&
     [ "$said" = "$(sound_md5 "$linux/loop part.mov")" ]; then
    pass "a loop's part with 48 kHz sound: 30 frames, the Linux tool's sound"
  else fail "a loop's part with 48 kHz sound (exit $rc): $(tail -n 3 "$work/run.txt") $said"; fi
}
loop_sound
readme_examples
echo "test-wine-render: the tool's renders took $((SECONDS - t0)) s"
if [ "$failures" -ne 0 ]; then
  echo "test-wine-render: $failures of the tool's renders failed" >&2
  exit 1
fi
