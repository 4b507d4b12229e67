#!/usr/bin/env python3
"""scripts/apt_sources.py on small apt folders: which of the machine's entries the arm64 fetch
uses, and how it writes them."""
import os
import subprocess
import sys
import tempfile
import unittest

HELPER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "apt_sources.py")
KEYRING = "/usr/share/keyrings/debian-archive-keyring.gpg"


def stanza(where, uris, suites, signed_by=KEYRING, components="main"):
    return "\n".join([f"# from {where}", "Types: deb", f"URIs: {uris}", f"Suites: {suites}",
                      f"Components: {components}", "Architectures: arm64", f"Signed-By: {signed_by}"])


class AptSources(unittest.TestCase):
    def run_helper(self, files, codename="bookworm", extra=()):
        """Writes FILES (name -> text) into an apt folder whose path has a space, runs the helper."""
        with tempfile.TemporaryDirectory(prefix="apt sources ") as etc:
            os.makedirs(os.path.join(etc, "sources.list.d"))
            for name, text in files.items():
                with open(os.path.join(etc, name), "w", encoding="utf-8") as f:
                    f.write(text)
            done = subprocess.run([sys.executable, HELPER, "--etc", etc, "--codename", codename, *extra],
                                  capture_output=True, text=True)
            return done.returncode, done.stdout.replace(etc + "/", "ETC/"), done.stderr

    def test_entries_of_the_release_are_kept_as_the_machine_has_them(self):
        one_line = (
            "# deb http://deb.debian.org/debian bookworm main\n"           # commented out
            "deb [arch=amd64 signed-by=/etc/apt/keyrings/mirror.gpg] http://mirror.example.org/debian "
            "bookworm main contrib  # the office mirror\n"
            "deb-src http://mirror.example.org/debian bookworm main\n"      # sources, not packages
            "deb http://mirror.example.org/debian-security bookworm-security main\n"
            "deb http://archive.example.org/debian bullseye main\n"        # another release
            "deb cdrom:[Debian 12]/ bookworm main\n"                        # a disc apt cannot update
        )
        deb822 = (
            "Types: deb deb-src\n"
            "# a snapshot's address, commented\n"
            "URIs: mirror+file:/etc/apt/mirrors/debian.list http://deb.debian.org/debian\n"
            "Suites: bookworm bookworm-updates bookworm-backports trixie\n"
            "Components: main non-free-firmware\n"
            "Architectures: amd64\n"
            "\n"
            "Types: deb\n"
            "URIs: http://deb.debian.org/debian\n"
            "Suites: bookworm-proposed-updates\n"
            "Components: main\n"
            "Enabled: no\n"
            "\n"
            "Types: deb-src\n"
            "URIs: http://deb.debian.org/debian\n"
            "Suites: bookworm\n"
            "Components: main\n"
            "\n"
            "Types: deb\n"
            "URIs: https://deb.nodesource.com/node_20.x\n"
            "Suites: nodistro\n"
            "Components: main\n"
            "Signed-By: /usr/share/keyrings/nodesource.gpg\n"
            "\n"
            "Types: deb\n"
            "URIs: https://local.example.org/debian\n"
            "Suites: bookworm\n"
            "Components: main\n"
            "Signed-By:\n"
            " -----BEGIN PGP PUBLIC KEY BLOCK-----\n"
            " .\n"
            " mQINBGPL0BUBEADmW5NdOOHwPIJlgPu6JDcKw/NZJPR8lsD9K7UPgA\n"
            " -----END PGP PUBLIC KEY BLOCK-----\n"
        )
        third_party = "deb https://packages.cloud.google.com/apt cloud-sdk-bookworm main\n"
        code, out, err = self.run_helper({
            "sources.list": one_line,
            "sources.list.d/debian.sources": deb822,
            "sources.list.d/google-cloud-sdk.list": third_party,
            # Files apt itself skips: switched off by renaming, or an editor's copy.
            "sources.list.d/old.list.disabled": "deb http://old.example.org/debian bookworm main\n",
            "sources.list.d/debian.sources.save": "Types: deb\nURIs: http://x/\nSuites: bookworm\nComponents: main\n",
        })
        self.assertEqual(code, 0, err)
        inline_key = ("\n -----BEGIN PGP PUBLIC KEY BLOCK-----\n .\n"
                      " mQINBGPL0BUBEADmW5NdOOHwPIJlgPu6JDcKw/NZJPR8lsD9K7UPgA\n"
                      " -----END PGP PUBLIC KEY BLOCK-----")
        expected = "\n\n".join([
            stanza("ETC/sources.list:2", "http://mirror.example.org/debian", "bookworm",
                   "/etc/apt/keyrings/mirror.gpg", "main contrib"),
            stanza("ETC/sources.list:4", "http://mirror.example.org/debian-security", "bookworm-security"),
            stanza("ETC/sources.list.d/debian.sources",
                   "mirror+file:/etc/apt/mirrors/debian.list http://deb.debian.org/debian",
                   "bookworm bookworm-updates bookworm-backports", components="main non-free-firmware"),
            stanza("ETC/sources.list.d/debian.sources", "https://local.example.org/debian", "bookworm",
                   inline_key),
        ]) + "\n"
        self.assertEqual(out, expected)

    def test_source_packages_come_from_the_binary_entries(self):
        # The machine's own deb-src line is left out like any other: the deb lines name the archive.
        files = {"sources.list": (
            "deb [signed-by=/etc/apt/keyrings/mirror.gpg arch=amd64] http://mirror.example.org/debian bookworm main\n"
            "deb-src http://elsewhere.example.org/debian bookworm main\n"
            "deb http://archive.example.org/debian bullseye main\n")}
        code, out, err = self.run_helper(files, extra=["--source"])
        self.assertEqual(code, 0, err)
        self.assertEqual(out, "\n".join([
            "# from ETC/sources.list:1", "Types: deb-src", "URIs: http://mirror.example.org/debian",
            "Suites: bookworm", "Components: main", "Signed-By: /etc/apt/keyrings/mirror.gpg"]) + "\n")
        code, out, err = self.run_helper(files, extra=["--source", "--arch", "arm64"])
        self.assertEqual(code, 2, "an architecture means binaries: --source and --arch are one or the other")

    def test_no_entry_for_the_release_is_an_error(self):
        cases = {
            "another release only": {"sources.list": "deb http://deb.debian.org/debian bullseye main\n"},
            "all switched off": {"sources.list": "#deb http://deb.debian.org/debian bookworm main\n",
                                 "sources.list.d/debian.sources":
                                     "Types: deb\nURIs: http://deb.debian.org/debian\nSuites: bookworm\n"
                                     "Components: main\nEnabled: no\n"},
            "nothing at all": {},
        }
        for what, files in cases.items():
            with self.subTest(what):
                code, out, err = self.run_helper(files)
                self.assertEqual(code, 1)
                self.assertEqual(out, "")
                self.assertIn("no enabled package source for bookworm", err)


if __name__ == "__main__":
    unittest.main()
