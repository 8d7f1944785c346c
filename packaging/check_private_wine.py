#!/usr/bin/python3
"""What a package check leaves on the machine: nothing but its cache. With
every target's plugin-host beside the native one (as a CI lays them out, so
no build tree's Wine prefix is in reach) and HOME, XDG_CACHE_HOME and TMPDIR
each an empty folder, package mode (two at once with no prefix yet, then one
with the prefixes made) and diff of a Windows module pass; afterwards HOME and TMPDIR
are still empty, the cache holds the Wine prefixes and nothing else (one for
both x86 Windows targets, one for arm64 Wine), nothing Wine prints on its
first run is in a report or on the standard error, and no process of the run
is left: none whose environment or working folder points into the test's
folders (Wine's server and its services carry WINEPREFIX and HOME).

Usage: check_private_wine.py PACKAGE WINE_ARM64_SYSROOT TARGET=PLUGIN_HOST..."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile
from pathlib import Path

import targets
from processes import Watch, processes_into

PACKAGE = None
SYSROOT = None
HOSTS = {}  # target -> its plugin-host in a build tree


def files_under(folder):
    """Every file, link and folder below `folder`, by its path inside it."""
    return sorted(str(p.relative_to(folder)) for p in Path(folder).rglob("*"))


class PrivateWine(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = Path(tempfile.mkdtemp(prefix="private-wine-"))
        cls.hosts = cls.dir / "hosts"
        cls.home, cls.cache, cls.tmp, cls.work = (cls.dir / n for n in ("home", "cache", "tmp", "work"))
        for f in (cls.hosts, cls.home, cls.cache, cls.tmp, cls.work):
            f.mkdir()
        native = next(r["name"] for r in targets.ROWS if r["preset"] == "native")
        for target, host in HOSTS.items():
            row = targets.named(target)
            name = "plugin-host" if target == native else \
                "plugin-host-" + target + (".exe" if row["format"] == "pe" else "")
            shutil.copy2(host, cls.hosts / name)
        os.symlink(SYSROOT, cls.hosts / "wine-arm64")
        cls.env = dict(os.environ, HOME=str(cls.home), XDG_CACHE_HOME=str(cls.cache),
                       TMPDIR=str(cls.tmp))
        cls.env.pop("WINEPREFIX", None)
        cls.windows = sorted(t for t in HOSTS if targets.named(t)["format"] == "pe")
        # A Windows module of the package, for diff.
        with zipfile.ZipFile(PACKAGE) as z:
            name = next(n for n in z.namelist() if "/Windows x86-64/" in n and n.endswith(".dll"))
            cls.dll = cls.work / "module.dll"
            cls.dll.write_bytes(z.read(name))
        cls.runs = {}
        # Cold: two plugin-hosts at once, with no prefix made yet.
        for runs, args in ((("cold", "cold beside another"), [PACKAGE, "--json"]),
                           (("warm",), [PACKAGE, "--json"]),
                           (("diff",), ["diff", str(cls.dll), str(cls.dll), "--json"])):
            started = [subprocess.Popen([str(cls.hosts / "plugin-host"), *args],
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        env=cls.env, cwd=cls.work) for _ in runs]
            with Watch(cls.dir):
                ended = [(p.communicate(timeout=900), p.returncode) for p in started]
            left = processes_into(cls.dir)
            for run, ((out, err), rc) in zip(runs, ended):
                cls.runs[run] = (rc, out.decode("utf-8", "replace"), err.decode("utf-8", "replace"),
                                 left)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def test_every_run_passes_and_says_nothing_of_wine(self):
        for run, (rc, out, err, _) in self.runs.items():
            with self.subTest(run=run):
                self.assertEqual(rc, 0, f"exit {rc}: {err[-800:]}")
                self.assertEqual(err, "")
                report = json.loads(out)
                if run == "diff":
                    self.assertEqual(report["changes"], [])
                    continue
                ran = {e["target"] for e in report["entries"]}
                self.assertTrue(set(self.windows) <= ran, ran)
                for e in report["entries"]:
                    self.assertEqual((e["ranAs"], e["findings"], e["detail"]),
                                     (e["target"], [], None), e["path"])

    def test_no_process_is_left(self):
        for run, (_, _, _, left) in self.runs.items():
            with self.subTest(run=run):
                self.assertEqual(left, [])

    def test_home_and_tmpdir_stay_empty(self):
        self.assertEqual(files_under(self.home), [])
        self.assertEqual(files_under(self.tmp), [])

    def test_the_cache_holds_one_prefix_per_wine(self):
        kinds = {"x86" if targets.named(t)["runner"]["kind"] == "wine" else "arm64"
                 for t in self.windows}
        want = sorted(n for k in kinds for n in (f"wineprefix-{k}", f"wineprefix-{k}.lock"))
        # The prefixes' TMPDIR is gone with their servers.
        self.assertEqual(sorted(p.name for p in (self.cache / "plugin-host").iterdir()), want)
        self.assertEqual([p.name for p in self.cache.iterdir()], ["plugin-host"])


if __name__ == "__main__":
    PACKAGE, SYSROOT = sys.argv[1], sys.argv[2]
    HOSTS = dict(a.split("=", 1) for a in sys.argv[3:])
    unittest.main(argv=sys.argv[:1], verbosity=2)
