#!/usr/bin/env python3
"""Runs the README's render examples as written: every line of its indented code blocks that calls
$R, in README order, each in bash (set -euo pipefail) with R the given tool, from FOLDER (which
holds the inputs the lines name). A line is kept from running only by SKIPPED below, each entry
with its reason; an entry that matches no line is a failure too, so the list cannot go stale.
Each line must exit 0, say "wrote" for every file it names (the last word, a --save-settings file,
a --jobs file's outputs), and leave those files: each picture and video is read back with PROBE
(an ffprobe command, given whole): its size and, for a video, its codec, its frame count and a
sound track exactly when the line's input or --audio has one. A line's comment "the same bytes as
NAME" is checked too. Listings must print something.
Each line runs with at most MEMORY bytes of address space a process (0: no limit) and TIMEOUT s.
Usage: readme_examples.py README FOLDER R MEMORY TIMEOUT PROBE...
Prints one line a README line and "readme-examples: N passed, M failed, K skipped".
"""
import os
import re
import resource
import shlex
import subprocess
import sys
import time

# The README lines that do not run here: (how the line starts, why).
SKIPPED = [
    ("parallel -q --sshlogin", "needs a second machine over SSH"),
    ("parallel ", "GNU parallel is a Unix program (render_clip_test.cpp runs it with the Linux tool)"),
    ("$R --gpu 0 ", "Wine's OpenGL draws on none of Windows' adapters, so --gpu N is refused there "
                    "(test-wine-render.sh checks that refusal)"),
]
PICTURE = (".png",)
VIDEO = {".mp4": "h264", ".webm": "vp9", ".gif": "gif", ".mov": "hap"}
CODECS = {"hap-alpha": "hap", "hap": "hap", "hap-q": "hap", "prores4444": "prores"}
# "wrote NAME (30 frames, 320x180, 30 fps) in 0.4 s", a sequence "wrote FIRST .. LAST (...)".
WROTE = re.compile(r"^wrote (.+?)(?: \.\. (.+?))? \((?:(\d+) frames?, )?(?:.*?, )?(\d+)x(\d+),")
CALLS_R = re.compile(r'(^|[\s|"])\$R([\s"]|$)')


def example_lines(readme):
    """(line number, text) of each indented code line that calls $R."""
    lines = []
    with open(readme, encoding="utf-8") as f:
        for number, text in enumerate(f, 1):
            if text.startswith("    ") and CALLS_R.search(text):
                lines.append((number, text.strip()))
    return lines


def tool_words(line):
    """The words of the part of a line that runs $R, comments dropped."""
    for part in line.split("|"):
        words = shlex.split(part, comments=True)
        if words and words[0] == "$R":
            return words[1:]
    return []


def named_outputs(words, folder):
    """The files a line of the tool's words says it writes."""
    names = [w for i, w in enumerate(words) if i > 0 and words[i - 1] == "--save-settings"]
    if words and os.path.splitext(words[-1])[1] in PICTURE + tuple(VIDEO):
        names.append(words[-1])
    if "--jobs" in words:
        with open(os.path.join(folder, words[words.index("--jobs") + 1]), encoding="utf-8") as f:
            for job in f:
                job_words = shlex.split(job, comments=True)
                if job_words:
                    names.append(job_words[-1])
    return names


def probe(command, folder, path):
    """ffprobe's streams of a file (a name in folder): [{codec_type, codec_name, width, ...}]."""
    r = subprocess.run(command + ["-v", "error", "-count_packets", "-show_entries",
                                  "stream=codec_type,codec_name,width,height,nb_read_packets",
                                  "-of", "compact", "file:" + path],
                       cwd=folder, capture_output=True, text=True, errors="replace")
    if r.returncode != 0:
        raise RuntimeError(f"ffprobe cannot read {path}: {r.stderr.strip()[-200:]}")
    streams = []
    for text in r.stdout.replace("\r", "").splitlines():
        if text.startswith("stream|"):
            streams.append(dict(f.split("=", 1) for f in text.split("|")[1:] if "=" in f))
    return streams


def has_sound(folder, words, outputs):
    """Whether a file the line reads (not one it writes) holds a sound track, by this machine's
    ffprobe."""
    for w in words:
        if w in outputs or not os.path.isfile(os.path.join(folder, w)):
            continue
        if os.path.splitext(w)[1] in (".mp4", ".wav", ".mov", ".mkv") and any(
                s.get("codec_type") == "audio" for s in probe(["ffprobe"], folder, w)):
            return True
    return False


def check_output(name, wrote, words, sound, command, folder):
    """What is wrong with one named output ("" when nothing)."""
    extension = os.path.splitext(name)[1]
    if extension not in PICTURE + tuple(VIDEO):  # a settings file
        written = os.path.isfile(os.path.join(folder, name)) and os.path.getsize(os.path.join(folder, name))
        return "" if written else f"{name} is not written"
    sequence = re.search(r"%0?(\d*)d", name)
    said = None
    for first, last, frames, width, height in wrote:
        if first == name or (sequence and re.fullmatch(re.escape(name[:sequence.start()]) + r"\d+" +
                                                      re.escape(name[sequence.end():]), first)):
            said = (first, last, int(frames or 1), int(width), int(height))
    if said is None:
        return f"{name}: no 'wrote' line names it"
    first, last, frames, width, height = said
    if sequence:
        number = r"\d{%s}" % sequence.group(1) if sequence.group(1) else r"\d+"
        pattern = re.escape(os.path.basename(name[:sequence.start()])) + number + re.escape(name[sequence.end():])
        count = sum(1 for f in os.listdir(os.path.join(folder, os.path.dirname(name))) if re.fullmatch(pattern, f))
        if not last or count != frames:
            return f"{name}: {count} files of the {frames} said"
        checked = [first, last]
    else:
        checked = [first]
    for path in checked:
        streams = probe(command, folder, path)
        video = [s for s in streams if s.get("codec_type") == "video"]
        if not video:
            return f"{path}: no picture in it"
        if (int(video[0]["width"]), int(video[0]["height"])) != (width, height):
            return f"{path}: {video[0]['width']}x{video[0]['height']}, not {width}x{height} as said"
        if extension in VIDEO:
            codec = VIDEO[extension]
            if "--codec" in words:
                codec = CODECS.get(words[words.index("--codec") + 1], codec)
            if video[0]["codec_name"] != codec or int(video[0].get("nb_read_packets", -1)) != frames:
                return f"{path}: {video[0]['codec_name']} with {video[0].get('nb_read_packets')} frames, not {codec} with {frames}"
            audio = any(s.get("codec_type") == "audio" for s in streams)
            if audio != (sound and extension != ".gif"):
                return f"{path}: {'a' if audio else 'no'} sound track, where the input has {'one' if sound else 'none'}"
    return ""


def run_line(line, folder, tool, memory, timeout):
    """(exit status or "timeout", standard output, standard error, seconds) of one line."""
    def limit():
        if memory > 0:
            resource.setrlimit(resource.RLIMIT_AS, (memory, memory))
    started = time.monotonic()
    try:
        r = subprocess.run(["bash", "-c", "set -euo pipefail; R=$1\n" + line, "readme", tool], cwd=folder,
                           stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout, preexec_fn=limit)
        status, out, err = r.returncode, r.stdout, r.stderr
    except subprocess.TimeoutExpired as e:
        status, out, err = "timeout", e.stdout or b"", e.stderr or b""
    said = lambda b: b.decode("utf-8", "replace").replace("\r", "")
    return status, said(out), said(err), time.monotonic() - started


def main():
    readme, folder, tool, memory, timeout = sys.argv[1:6]
    command = sys.argv[6:]
    memory, timeout = int(memory), float(timeout)
    passed = failed = skipped = 0
    unused = {start for start, _ in SKIPPED}
    for number, line in example_lines(readme):
        reason = next(((start, why) for start, why in SKIPPED if line.startswith(start)), None)
        if reason:
            unused.discard(reason[0])
            skipped += 1
            print(f"skip README:{number} {line[:70]}: {reason[1]}")
            continue
        words = tool_words(line)
        outputs = named_outputs(words, folder)
        sound = has_sound(folder, words, outputs)
        status, out, err, seconds = run_line(line, folder, tool, memory, timeout)
        wrote = [m.groups() for m in map(WROTE.match, out.splitlines()) if m]
        wrong = ""
        if status != 0:
            wrong = f"exit {status}: " + " | ".join(err.strip().splitlines()[-3:])
        elif not outputs and not out.strip():
            wrong = "a listing that printed nothing"
        else:
            for name in outputs:
                try:
                    wrong = check_output(name, wrote, words, sound, command, folder)
                except (RuntimeError, OSError, KeyError, ValueError) as e:
                    wrong = str(e)
                if wrong:
                    break
            same = re.search(r"#.*the same bytes as (\S+)", line)
            if not wrong and same:
                with open(os.path.join(folder, outputs[-1]), "rb") as a, open(os.path.join(folder, same.group(1)), "rb") as b:
                    if a.read() != b.read():
                        wrong = f"{outputs[-1]} differs from {same.group(1)}"
        if wrong:
            failed += 1
            print(f"FAIL README:{number} {line}\n     {wrong} ({seconds:.1f} s)")
        else:
            passed += 1
            print(f"ok   README:{number} {line[:90]} ({seconds:.1f} s)")
    for start in sorted(unused):
        failed += 1
        print(f"FAIL the skip list's '{start}' matches no README line")
    print(f"readme-examples: {passed} passed, {failed} failed, {skipped} skipped")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
