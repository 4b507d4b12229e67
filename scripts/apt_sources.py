#!/usr/bin/env python3
"""The machine's own Debian package sources, for another architecture or as source packages.

Reads apt's sources as apt does (sources.list and sources.list.d/*.list in the one-line format,
sources.list.d/*.sources in the deb822 format; files of any other name are ignored, as apt ignores
them) and writes deb822 stanzas for the binary ("deb") entries of one Debian release: the release's
own suite and its companions (CODENAME, CODENAME-updates, CODENAME-security, ...), each with the
architecture asked for and its own signed-by (the Debian archive keyring when it names none).
Entries switched off (commented out, "Enabled: no"), source-package entries and suites of other
releases (a third party's "cloud-sdk-bookworm", "nodistro", a flat "./") are left out, so a mirror
the machine uses is the mirror the output uses. With --source the same entries are written as "deb-src" stanzas
(no architecture): the archive that serves the machine's packages serves their sources too, so a
machine with no deb-src line of its own can still fetch a source package.

Usage: apt_sources.py [--etc DIR] [--codename NAME] [--arch ARCH | --source]
  --etc       apt's configuration folder (default /etc/apt)
  --codename  the release (default VERSION_CODENAME of /etc/os-release)
  --arch      the architecture to fetch (default arm64)
  --source    source packages instead of binaries
Exits 1 with a message on stderr when no entry is left.
"""
import argparse
import os
import shlex
import sys

DEFAULT_KEYRING = "/usr/share/keyrings/debian-archive-keyring.gpg"


class Entry:
    def __init__(self, uris, suites, components, signed_by, where):
        self.uris = uris
        self.suites = suites
        self.components = components
        self.signed_by = signed_by  # a path, a fingerprint list or an inline key block; None: none
        self.where = where


def one_line_entries(path):
    """The "deb" lines of a one-line sources file."""
    entries = []
    with open(path, encoding="utf-8", errors="replace") as f:
        for number, raw in enumerate(f, 1):
            line = raw.split("#", 1)[0].strip()
            if not line:
                continue
            options = {}
            if "[" in line:
                before, rest = line.split("[", 1)
                inside, _, after = rest.partition("]")
                for word in inside.split():
                    key, _, value = word.partition("=")
                    options[key.rstrip("+-").lower()] = value
                line = before + " " + after
            words = line.split()
            if len(words) < 3 or words[0] != "deb":
                continue
            uri, suite, components = words[1], words[2], words[3:]
            entries.append(Entry([uri], [suite], components, options.get("signed-by"), f"{path}:{number}"))
    return entries


def deb822_stanzas(path):
    """The stanzas of a deb822 file, each a dict of lower-cased field names to values; a continued
    field keeps its lines (a " ." line stands for an empty one), comments are dropped."""
    stanzas, fields, last = [], {}, None
    with open(path, encoding="utf-8", errors="replace") as f:
        for raw in f:
            line = raw.rstrip("\n")
            if line.startswith("#"):
                continue
            if not line.strip():
                if fields:
                    stanzas.append(fields)
                fields, last = {}, None
                continue
            if line[0] in " \t" and last:
                fields[last] += "\n" + line
                continue
            key, sep, value = line.partition(":")
            if not sep:
                continue
            last = key.strip().lower()
            fields[last] = value.strip()
    if fields:
        stanzas.append(fields)
    return stanzas


def deb822_entries(path):
    entries = []
    for fields in deb822_stanzas(path):
        if fields.get("enabled", "yes").strip().lower() in ("no", "false", "0"):
            continue
        if "deb" not in fields.get("types", "").split():
            continue
        signed_by = fields.get("signed-by")
        entries.append(Entry(fields.get("uris", "").split(), fields.get("suites", "").split(),
                             fields.get("components", "").split(), signed_by or None, path))
    return entries


def read_sources(etc):
    entries = []
    main = os.path.join(etc, "sources.list")
    if os.path.isfile(main):
        entries += one_line_entries(main)
    parts = os.path.join(etc, "sources.list.d")
    if os.path.isdir(parts):
        for name in sorted(os.listdir(parts)):
            path = os.path.join(parts, name)
            if not os.path.isfile(path):
                continue
            if name.endswith(".list"):
                entries += one_line_entries(path)
            elif name.endswith(".sources"):
                entries += deb822_entries(path)
    return entries


def of_release(suite, codename):
    return suite == codename or suite.startswith(codename + "-") or suite == codename + "/updates"


def release_stanzas(entries, codename, arch, source=False):
    """deb822 text for the entries of the release, one stanza per entry that keeps a suite; with
    SOURCE, "deb-src" stanzas without an architecture."""
    out = []
    for entry in entries:
        suites = [s for s in entry.suites if of_release(s, codename)]
        uris = [u for u in entry.uris if not u.startswith("cdrom:")]
        if not suites or not uris or not entry.components:
            continue
        signed_by = entry.signed_by or DEFAULT_KEYRING
        lines = [
            f"# from {entry.where}",
            "Types: " + ("deb-src" if source else "deb"),
            "URIs: " + " ".join(uris),
            "Suites: " + " ".join(suites),
            "Components: " + " ".join(entry.components),
        ]
        if not source:
            lines.append("Architectures: " + arch)
        lines.append("Signed-By: " + signed_by)
        out.append("\n".join(lines))
    return "\n\n".join(out) + ("\n" if out else "")


def os_codename(path="/etc/os-release"):
    with open(path, encoding="utf-8") as f:
        for line in f:
            key, _, value = line.strip().partition("=")
            if key == "VERSION_CODENAME":
                words = shlex.split(value)
                return words[0] if words else ""
    return ""


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--etc", default="/etc/apt")
    parser.add_argument("--codename")
    kind = parser.add_mutually_exclusive_group()
    kind.add_argument("--arch", default="arm64")
    kind.add_argument("--source", action="store_true")
    args = parser.parse_args()
    codename = args.codename or os_codename()
    if not codename:
        print("apt_sources: no VERSION_CODENAME in /etc/os-release; give --codename", file=sys.stderr)
        return 1
    text = release_stanzas(read_sources(args.etc), codename, args.arch, args.source)
    if not text:
        print(f"apt_sources: no enabled package source for {codename} in {args.etc}", file=sys.stderr)
        return 1
    sys.stdout.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
