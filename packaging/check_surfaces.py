#!/usr/bin/python3
"""Every module in the package registers the same surface at each host
version: each is started by the plugin-host of its own target (natively,
under Wine or under qemu-user) and its --json report compared with the Linux
x86-64 module's, addresses aside: names, counts, declarations, flags, record
versions, data sizes and the kind of every function (nil, stored by the host,
or a function of the module).

Usage: check_surfaces.py FOLDER BUILD=RUNNER... (FOLDER: the package as a
folder; RUNNER: a build's plugin-host.run, its command one argument a line)"""
import concurrent.futures
import json
import subprocess
import sys
import unittest
from pathlib import Path

FOLDER = None
RUNNERS = {}  # build -> the command that runs its plugin-host
RES = "CocoaPanels/Build Resources"
# Entry -> the build whose plugin-host loads it.
MODULES = {
    f"{RES}/Windows/CocoaPanels.dll": "win32",
    f"{RES}/Windows x86-64/CocoaPanels.dll": "win64",
    f"{RES}/WinUI x86/CocoaPanels.dll": "win32",
    f"{RES}/WinUI x86-64/CocoaPanels.dll": "win64",
    f"{RES}/Windows arm64/CocoaPanels.dll": "win-arm64",
    f"{RES}/WinUI arm64/CocoaPanels.dll": "win-arm64",
    f"{RES}/Linux X86/libCocoaPanels.so": "linux-x86",
    f"{RES}/Linux x86-64/libCocoaPanels.so": "native",
    f"{RES}/Linux ARM/libCocoaPanels.so": "linux-arm",
    f"{RES}/Linux arm64/libCocoaPanels.so": "linux-arm64",
}
REFERENCE = f"{RES}/Linux x86-64/libCocoaPanels.so"
# Either side of every version switch of the module, and no version at all.
VERSIONS = ["none", "2010.02", "2011.5", "2012.0", "2013.0", "2013.03", "2013.04", "2020.01",
            "2020.02", "2021.03", "2024.01"]
FUNCTION_FIELDS = {"constructor", "destructor", "getter", "setter", "function"}
TARGET_FIELDS = {"module", "target", "pointerBytes", "functions"}


def normalised(report):
    """The report without what differs by target: the module path, the target
    and pointer size, function addresses and ids (their kind kept), and the
    width of an all-ones last field."""
    bits = 8 * report["pointerBytes"]

    def walk(v, key=None):
        if isinstance(v, dict):
            return {k: walk(x, k) for k, x in v.items() if k not in TARGET_FIELDS}
        if isinstance(v, list):
            return [walk(x) for x in v]
        if key in FUNCTION_FIELDS and isinstance(v, str) and v.startswith("fn#"):
            return "function"
        if key == "last" and isinstance(v, str):
            return "all ones" if int(v, 16) == (1 << bits) - 1 else v
        return v

    return walk(report)


def surface(entry, version):
    command = RUNNERS[MODULES[entry]]
    args = [str(Path(FOLDER) / entry), "--json"]
    args += ["--no-version"] if version == "none" else ["--host-version", version]
    p = subprocess.run(command + args, capture_output=True, timeout=600)
    if p.returncode != 0:
        raise AssertionError(f"{entry} at {version}: exit {p.returncode}: {p.stderr[-500:]!r}")
    return json.loads(p.stdout.decode("utf-8"))


class Surfaces(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        jobs = [(e, v) for e in MODULES for v in VERSIONS]
        with concurrent.futures.ThreadPoolExecutor(8) as pool:
            cls.reports = dict(zip(jobs, pool.map(lambda j: surface(*j), jobs)))

    def test_each_target_reads_its_own_module(self):
        for (entry, version), r in self.reports.items():
            want = 4 if MODULES[entry] in ("win32", "linux-x86", "linux-arm") else 8
            self.assertEqual(r["pointerBytes"], want, entry)
            self.assertEqual(r["problems"], [], f"{entry} at {version}")
            self.assertEqual(len(r["classes"]), 7, f"{entry} at {version}")

    def test_every_module_registers_the_same_surface(self):
        for version in VERSIONS:
            want = normalised(self.reports[(REFERENCE, version)])
            for entry in MODULES:
                with self.subTest(entry=entry, version=version):
                    got = normalised(self.reports[(entry, version)])
                    if got != want:
                        diff = [c["name"] for c, w in zip(got["classes"], want["classes"])
                                if c != w]
                        self.fail(f"{entry} at {version} differs from {REFERENCE}: "
                                  f"classes {diff or 'none'}, keys "
                                  f"{[k for k in want if got.get(k) != want[k]]}")

    def test_the_surface_changes_with_the_host_version(self):
        # The comparison sees the versions apart: the record version and the
        # hidden DesktopWindow overloads differ between the oldest and newest.
        old = normalised(self.reports[(REFERENCE, "2011.5")])
        new = normalised(self.reports[(REFERENCE, "2024.01")])
        self.assertNotEqual(old, new)
        self.assertEqual([c["recordVersion"] for c in old["classes"]], [9] * 7)
        self.assertEqual([c["recordVersion"] for c in new["classes"]], [13] * 7)


if __name__ == "__main__":
    FOLDER = sys.argv[1]
    for arg in sys.argv[2:]:
        build, _, path = arg.partition("=")
        RUNNERS[build] = Path(path).read_text().splitlines()
    del sys.argv[1:]
    unittest.main(verbosity=2)
