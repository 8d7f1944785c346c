#!/usr/bin/python3
"""plugin-host's release archive as a user gets it: the entries it must hold,
each owned by no one, with fixed permissions and the commit's date; unpacked
into an empty folder, its bin/plugin-host prints its version and checks the
project's package, every module started by its own target's plugin-host from
the archive's lib/plugin-host/TARGET/. arm64 Wine, which the archive does not
carry, is found in the user's cache (XDG_CACHE_HOME/plugin-host/wine-arm64),
here a link to the build's own.

Usage: check_release.py ARCHIVE PACKAGE_FOLDER WINE_ARM64_SYSROOT"""
import json
import os
import subprocess
import sys
import tarfile
import tempfile
import unittest
from pathlib import Path

import targets

ARGS = None
REPO = Path(__file__).resolve().parent.parent
# Every target but the archive's own: its plugin-host, by the name a
# Windows or Linux program has.
OTHER_HOSTS = {row["name"]: "plugin-host.exe" if row["format"] == "pe" else "plugin-host"
               for row in targets.ROWS if row["preset"] != targets.PACKAGER}


class Archive(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.archive = Path(ARGS[0])
        cls.version = (REPO / "testhost" / "VERSION").read_text().split()[0]
        cls.top = f"plugin-host-{cls.version}"
        with tarfile.open(cls.archive) as tar:
            cls.members = tar.getmembers()

    def test_named_by_version_and_system(self):
        self.assertEqual(self.archive.name, f"{self.top}-linux-x86-64.tar.gz")

    def test_holds_every_host_and_document(self):
        files = {m.name for m in self.members if m.isfile()}
        want = {f"{self.top}/bin/plugin-host", f"{self.top}/README.md", f"{self.top}/LICENSE",
                f"{self.top}/CHANGELOG.md", f"{self.top}/doc/plugin-host.md",
                f"{self.top}/doc/ci.md", f"{self.top}/doc/ci/plugin-host-ci.sh",
                f"{self.top}/doc/ci/github-actions.yml", f"{self.top}/doc/ci/gitlab-ci.yml"}
        want |= {f"{self.top}/lib/plugin-host/{t}/{exe}" for t, exe in OTHER_HOSTS.items()}
        self.assertEqual(files, want)
        self.assertTrue(all(m.name == self.top or m.name.startswith(self.top + "/")
                            for m in self.members))

    def test_entries_carry_no_owner_and_fixed_modes(self):
        dates = {m.mtime for m in self.members}
        self.assertEqual(len(dates), 1, f"entries of several dates: {sorted(dates)}")
        names = [m.name for m in self.members]
        self.assertEqual(names, sorted(names))
        for m in self.members:
            self.assertEqual((m.uid, m.gid, m.uname, m.gname), (0, 0, "", ""), m.name)
            self.assertIn(m.type, (tarfile.REGTYPE, tarfile.DIRTYPE), m.name)
            program = m.isdir() or "/bin/" in m.name or "/lib/" in m.name
            self.assertEqual(m.mode, 0o755 if program else 0o644, m.name)

    def test_unpacked_it_checks_the_package(self):
        with tempfile.TemporaryDirectory() as d:
            cache = Path(d) / "cache"
            (cache / "plugin-host").mkdir(parents=True)
            os.symlink(ARGS[2], cache / "plugin-host" / "wine-arm64")
            env = dict(os.environ, XDG_CACHE_HOME=str(cache))
            with tarfile.open(self.archive) as tar:
                tar.extractall(d)  # entries checked above: plain files and folders under one top
            host = Path(d) / self.top / "bin" / "plugin-host"
            p = subprocess.run([host, "--version"], capture_output=True, text=True, timeout=60)
            self.assertEqual(p.returncode, 0, p.stderr)
            self.assertTrue(p.stdout.startswith(f"plugin-host {self.version} (commit "), p.stdout)
            p = subprocess.run([host, ARGS[1], "--json"], capture_output=True, text=True,
                               timeout=900, env=env, cwd=d)
            self.assertEqual(p.returncode, 0, p.stdout[-3000:] + p.stderr[-2000:])
            j = json.loads(p.stdout)
            ran = {e["target"]: e["ranAs"] for e in j["entries"]}
            self.assertEqual(ran, {t: t for t in ran})
            self.assertTrue(set(OTHER_HOSTS) <= set(ran), ran)


if __name__ == "__main__":
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    ARGS = sys.argv[1:4]
    unittest.main(verbosity=2, argv=[sys.argv[0], *sys.argv[4:]])
