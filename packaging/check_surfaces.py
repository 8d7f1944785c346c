#!/usr/bin/python3
"""Every module in the package registers the same surface at each host
version: plugin-host's package mode starts each with the plugin-host of its
own target (natively, under Wine or under qemu-user, found in the build trees
beside the native one) and compares their JSON reports, addresses and word
widths aside. This drives it at every version either side of the module's
version switches and checks what it reports.

Usage: check_surfaces.py PLUGIN_HOST FOLDER [--host=TARGET=HOST ...]
(FOLDER: the package as a folder; HOST: a build tree's plugin-host)"""
import concurrent.futures
import json
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

import targets

PLUGIN_HOST = None
FOLDER = None
HOSTS = []  # --host options for package mode
# Entry -> the target whose plugin-host must have run it, and its pointer size.
MODULES = {entry: (row["name"], row["wordBytes"])
           for entry, row in targets.package_modules().items()}
# Either side of every version switch of the module, and no version at all.
VERSIONS = ["none", "2010.02", "2011.5", "2012.0", "2013.0", "2013.03", "2013.04", "2020.01",
            "2020.02", "2021.03", "2024.01"]


def package_report(version):
    args = ["--no-version"] if version == "none" else ["--host-version", version]
    p = subprocess.run([PLUGIN_HOST, FOLDER, "--json", *HOSTS, *args], capture_output=True,
                       timeout=900)
    return p.returncode, p.stdout.decode("utf-8"), p.stderr.decode("utf-8", "replace")


class Surfaces(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with concurrent.futures.ThreadPoolExecutor(3) as pool:
            cls.runs = dict(zip(VERSIONS, pool.map(package_report, VERSIONS)))
        cls.reports = {v: json.loads(out) for v, (_, out, _) in cls.runs.items()}

    def test_all_well_at_every_version(self):
        for version, (rc, _, err) in self.runs.items():
            r = self.reports[version]
            with self.subTest(version=version):
                self.assertEqual(rc, 0, f"exit {rc}: {err[-500:]}")
                self.assertEqual(r["layout"], [])
                self.assertTrue(r["surfacesSame"])

    def test_each_target_reads_its_own_module(self):
        for version, r in self.reports.items():
            rows = {e["path"]: e for e in r["entries"]}
            self.assertEqual(sorted(rows), sorted(MODULES), version)
            for path, (target, width) in MODULES.items():
                e = rows[path]
                with self.subTest(path=path, version=version):
                    self.assertEqual((e["target"], e["ranAs"], e["pointerBytes"]),
                                     (target, target, width))
                    self.assertEqual(e["findings"], [], e["detail"])
                    self.assertEqual(e["problems"], [])
                    self.assertEqual(e["classes"], 7)
                    self.assertEqual(e["differences"], [])

    def test_the_surface_changes_with_the_host_version(self):
        # The comparison sees the versions apart: the record version and the
        # hidden DesktopWindow overloads differ between the oldest and newest.
        old, new = self.reports["2011.5"]["surface"], self.reports["2024.01"]["surface"]
        self.assertEqual([c["recordVersion"] for c in old["classes"]], [9] * 7)
        self.assertEqual([c["recordVersion"] for c in new["classes"]], [13] * 7)
        with tempfile.TemporaryDirectory() as d:
            a, b = Path(d) / "old.json", Path(d) / "new.json"
            a.write_text(self.runs["2011.5"][1])
            b.write_text(self.runs["2024.01"][1])
            p = subprocess.run([PLUGIN_HOST, "diff", str(a), str(b), "--json"],
                               capture_output=True, timeout=300)
            self.assertEqual(p.returncode, 1, p.stderr)
            changes = json.loads(p.stdout)["changes"]
            versions = [c for c in changes if c["field"] == "recordVersion"]
            self.assertEqual(len(versions), 7, changes)
            self.assertTrue(all((c["before"], c["after"]) == (9, 13) for c in versions))
            p = subprocess.run([PLUGIN_HOST, "diff", str(b), str(b)], capture_output=True,
                               timeout=300)
            self.assertEqual(p.returncode, 0, p.stdout)


if __name__ == "__main__":
    PLUGIN_HOST, FOLDER, HOSTS = sys.argv[1], sys.argv[2], sys.argv[3:]
    del sys.argv[1:]
    unittest.main(verbosity=2)
