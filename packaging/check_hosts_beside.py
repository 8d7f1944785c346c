#!/usr/bin/python3
"""The package checked by plugin-host with every target's plugin-host laid
out beside it as a CI installs them (plugin-host-TARGET, .exe for Windows,
and arm64 Wine's sysroot as wine-arm64), not in the build trees: each module
is run by its own target's host, started by that target's runner, with every
member called, and the whole package passes as it does from the build trees. Given to a
runner that cannot start it (x86 Wine for the Windows arm64 host), a host's modules are
no-runner, and the others are read as before.

Usage: check_hosts_beside.py PACKAGE WINE_ARM64_SYSROOT TARGET=PLUGIN_HOST..."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

import targets
from processes import Watch

PACKAGE = None
SYSROOT = None
HOSTS = {}  # target -> its plugin-host in a build tree
# Entry -> the target whose plugin-host must have run it.
MODULES = {entry: row["name"] for entry, row in targets.package_modules().items()}


class HostsBeside(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="hosts-beside-")
        native = next(r["name"] for r in targets.ROWS if r["preset"] == "native")
        for target, host in HOSTS.items():
            row = targets.named(target)
            name = "plugin-host" if target == native else \
                "plugin-host-" + target + (".exe" if row["format"] == "pe" else "")
            shutil.copy2(host, Path(cls.dir) / name)
        os.symlink(SYSROOT, Path(cls.dir) / "wine-arm64")
        # The Wine prefixes of hosts outside a build tree are made in the
        # cache: the test's own.
        cls.env = dict(os.environ, XDG_CACHE_HOME=str(Path(cls.dir) / "cache"))
        with Watch(cls.dir):
            p = subprocess.run([str(Path(cls.dir) / "plugin-host"), PACKAGE, "--json", "--exercise"],
                               capture_output=True, timeout=900, env=cls.env)
        cls.rc, cls.err = p.returncode, p.stderr.decode("utf-8", "replace")
        cls.report = json.loads(p.stdout.decode("utf-8"))
        # The Windows arm64 host given to x86 Wine, which cannot run it.
        x86 = targets.named("windows-x86-64")["runner"]["programs"]
        cls.wine = next((w for w in map(shutil.which, x86) if w), None)
        if cls.wine:
            with Watch(cls.dir):
                p = subprocess.run([str(Path(cls.dir) / "plugin-host"), PACKAGE, "--json",
                                    "--runner", f"windows-arm64={cls.wine}"],
                                   capture_output=True, timeout=900, env=cls.env)
            cls.wrongRc, cls.wrong = p.returncode, json.loads(p.stdout.decode("utf-8"))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def test_passes(self):
        self.assertEqual(self.rc, 0, f"exit {self.rc}: {self.err[-800:]}")
        self.assertTrue(self.report["surfacesSame"])

    def test_each_module_run_by_its_own_target(self):
        rows = {e["path"]: e for e in self.report["entries"]}
        self.assertEqual(sorted(rows), sorted(MODULES))
        for path, target in MODULES.items():
            with self.subTest(path=path):
                e = rows[path]
                self.assertEqual((e["ranAs"], e["findings"], e["detail"]), (target, [], None))
                self.assertEqual(e["classes"], 7)


    def test_a_runner_that_cannot_start_the_host_is_no_runner(self):
        if not self.wine:
            self.skipTest("no x86 Wine on PATH to give the arm64 host to")
        self.assertEqual(self.wrongRc, 1)
        for e in self.wrong["entries"]:
            with self.subTest(path=e["path"]):
                if MODULES[e["path"]] == "windows-arm64":
                    self.assertEqual(e["findings"], ["no-runner"])
                    self.assertIn("its plugin-host does not run here", e["detail"])
                    self.assertIsNone(e["classes"])
                else:
                    self.assertEqual((e["findings"], e["classes"]), ([], 7))


if __name__ == "__main__":
    PACKAGE, SYSROOT = sys.argv[1], sys.argv[2]
    HOSTS = dict(a.split("=", 1) for a in sys.argv[3:])
    unittest.main(argv=sys.argv[:1], verbosity=2)
