#!/usr/bin/python3
"""plugin-host's release archive as a user gets it: the entries it must hold,
each owned by no one, with fixed permissions and the commit's date; unpacked
into an empty folder outside the tree, with HOME and XDG_CACHE_HOME empty
folders too, its bin/plugin-host prints its version, `setup` prepares what
the archive does not carry (arm64 Wine unpacked into the cache, from the
.debs of DEBS_FOLDER when it holds them, else from the distribution's
archive; the Wine prefixes), `doctor` then finds nothing missing, a second
`setup` has nothing to do, and the project's package passes, every module
started by its own target's plugin-host from the archive's
lib/plugin-host/TARGET/.

Usage: check_release.py ARCHIVE PACKAGE_FOLDER DEBS_FOLDER"""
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

    def test_unpacked_it_sets_up_and_checks_the_package(self):
        with tempfile.TemporaryDirectory() as d:
            home, cache, top = Path(d) / "home", Path(d) / "cache", Path(d) / "unpacked"
            for f in (home, cache, top):
                f.mkdir()
            env = dict(os.environ, HOME=str(home), XDG_CACHE_HOME=str(cache))
            env.pop("WINEPREFIX", None)
            with tarfile.open(self.archive) as tar:
                tar.extractall(top)  # entries checked above: plain files and folders under one top
            host = top / self.top / "bin" / "plugin-host"

            def run(*args, timeout=900):
                return subprocess.run([host, *args], capture_output=True, text=True,
                                      timeout=timeout, env=env, cwd=d)

            p = run("--version", timeout=60)
            self.assertEqual(p.returncode, 0, p.stderr)
            self.assertTrue(p.stdout.startswith(f"plugin-host {self.version} (commit "), p.stdout)
            debs = ["--debs", ARGS[2]] if any(Path(ARGS[2]).glob("*.deb")) else []
            p = run("setup", *debs)
            self.assertEqual((p.returncode, p.stderr), (0, ""), p.stdout)
            said = p.stdout.split("\n")
            sysroot = cache / "plugin-host" / "wine-arm64"
            for line in (f"plugin-host setup: unpacking arm64 Wine into {sysroot}",
                         f"plugin-host setup: making the Wine prefix {cache}/plugin-host/wineprefix-x86",
                         f"plugin-host setup: making the Wine prefix {cache}/plugin-host/wineprefix-arm64",
                         "plugin-host setup: done: every target's plugin-host runs here"):
                self.assertIn(line, said, p.stdout)
            p = run("doctor", timeout=120)
            self.assertEqual((p.returncode, p.stderr), (0, ""), p.stdout)
            self.assertNotIn("missing", p.stdout)
            p = run("setup", *debs)
            self.assertEqual((p.returncode, p.stderr, p.stdout),
                             (0, "", "plugin-host setup: nothing to do: every target's plugin-host "
                                     "runs here and its Wine prefixes are made\n"))
            p = run(ARGS[1], "--json")
            self.assertEqual(p.returncode, 0, p.stdout[-3000:] + p.stderr[-2000:])
            j = json.loads(p.stdout)
            for e in j["entries"]:
                self.assertEqual((e["ranAs"], e["findings"]), (e["target"], []), e["path"])
            self.assertTrue(set(OTHER_HOSTS) <= {e["target"] for e in j["entries"]}, j["entries"])
            self.assertEqual(sorted(p.name for p in home.iterdir()), [])


if __name__ == "__main__":
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    ARGS = sys.argv[1:4]
    unittest.main(verbosity=2, argv=[sys.argv[0], *sys.argv[4:]])
