#!/usr/bin/env python3
"""Every OpenGL entry point (gl*) and token (GL_*) the given sources name belongs to OpenGL 4.1
core in the Khronos registry (gl.xml): the most a Mac offers. A name the registry has only in a
later version or an extension is refused; a name the registry does not know (glX*, our own
identifiers) is not OpenGL's and is left alone.
Usage: gl_core_check.py GL.XML PATH...   (folders are searched for C and C++ files)
"""
import os
import re
import sys
import xml.etree.ElementTree as ET

VERSION = (4, 1)
SUFFIXES = (".c", ".cc", ".cpp", ".h", ".hpp", ".inl")
NAME = re.compile(r"\b(gl[A-Z]\w*|GL_\w+)\b")


def registry(path):
    """(every command and enum the registry names, those of OpenGL 4.1 core)."""
    root = ET.parse(path).getroot()
    known = {c.findtext("proto/name") for c in root.iter("command")}
    known |= {e.get("name") for e in root.iter("enum") if e.get("name")}
    core = set()
    features = [f for f in root.iter("feature") if f.get("api") == "gl"]
    features.sort(key=lambda f: tuple(int(x) for x in f.get("number").split(".")))
    for feature in features:
        if tuple(int(x) for x in feature.get("number").split(".")) > VERSION:
            continue
        for part in feature:
            if part.get("profile") not in (None, "core"):
                continue
            names = {n.get("name") for n in part if n.tag in ("command", "enum")}
            if part.tag == "require":
                core |= names
            elif part.tag == "remove":
                core -= names
    return known, core


def sources(paths):
    for path in paths:
        if os.path.isfile(path):
            yield path
            continue
        for folder, _, files in os.walk(path):
            for name in sorted(files):
                if name.endswith(SUFFIXES):
                    yield os.path.join(folder, name)


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    known, core = registry(sys.argv[1])
    used, outside = set(), []
    for path in sources(sys.argv[2:]):
        with open(path, encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                for name in NAME.findall(line):
                    if name not in known:
                        continue
                    used.add(name)
                    if name not in core:
                        outside.append(f"{path}:{number}: {name}")
    if outside:
        print("gl-core: names beyond OpenGL 4.1 core:", file=sys.stderr)
        print("\n".join(outside), file=sys.stderr)
        sys.exit(1)
    commands = sum(1 for n in used if n.startswith("gl"))
    print(f"gl-core: {commands} entry points and {len(used) - commands} tokens, all OpenGL 4.1 core")


if __name__ == "__main__":
    main()
