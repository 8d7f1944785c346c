#!/usr/bin/env python3
"""plugin-host doctor on machines that lack one thing or another: a PATH made
of links to chosen programs only, and a cache with or without arm64 Wine.
plugin-host is copied into an empty folder first, so that no build tree's
hosts or toolchains are in reach. The expected lines follow from what each
machine lacks: the target's row, what is missing, and the Debian package (or
plugin-host setup) that brings it.

setup is run the same way from an empty cache: it unpacks arm64 Wine from
the .debs of DEBS_FOLDER (skipped, and said, where the folder holds none: the
test fetches nothing) and makes the Wine prefixes, after which doctor finds
nothing missing and a second setup does nothing; where a system package is
missing, --print prints its command and setup ends non-zero naming the target.

usage: doctor_test.py PLUGIN_HOST WINE_ARM64_SYSROOT DEBS_FOLDER"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

HOST = SYSROOT = DEBS = None
# Programs the targets' runners are found by on PATH, and what doctor runs.
PROGRAMS = ["qemu-arm", "qemu-aarch64", "dpkg", "sh", "env"]
INSTALL = "apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends"

QEMU_ARM = "missing: qemu-arm (qemu-arm on PATH, package qemu-user)"
QEMU_ARM64 = "missing: qemu-aarch64 (qemu-aarch64 on PATH, package qemu-user)"
NO_WINE_ARM64 = "arm64 Wine ({cache}/plugin-host/wine-arm64/usr/lib/wine/wine64, plugin-host setup)"


def row(target, text):
    """A target's line: its name in a column of 22, then what doctor says of it."""
    return f"{target:<22}{text}"


EVERY = ["windows-x86", "windows-x86-64", "windows-arm64", "linux-x86", "linux-x86-64",
         "linux-arm", "linux-arm64"]
# name: (programs left off PATH, arm64 Wine in the cache, exit code,
#        lines the text must hold, the install command or None)
CASES = {
    "everything": ([], True, 0, [row(t, "ok") for t in EVERY], None),
    "no qemu-aarch64": (["qemu-aarch64"], True, 1,
                        [row("linux-arm64", QEMU_ARM64), row("windows-arm64", QEMU_ARM64),
                         row("linux-arm", "ok"), row("windows-x86-64", "ok"),
                         "to install what is missing, as root:", f"  {INSTALL} qemu-user"],
                        f"{INSTALL} qemu-user"),
    "no qemu-arm": (["qemu-arm"], True, 1,
                    [row("linux-arm", QEMU_ARM), row("linux-arm64", "ok"),
                     row("windows-arm64", "ok")], f"{INSTALL} qemu-user"),
    "no arm64 Wine": ([], False, 1,
                      [row("windows-arm64", "missing: " + NO_WINE_ARM64), row("linux-arm64", "ok"),
                       "to prepare what needs no root:", "  plugin-host setup"], None),
    "no qemu at all": (["qemu-arm", "qemu-aarch64"], False, 1,
                       [row("linux-arm", QEMU_ARM), row("linux-arm64", QEMU_ARM64),
                        row("windows-arm64", QEMU_ARM64 + "; " + NO_WINE_ARM64),
                        f"  {INSTALL} qemu-user"], f"{INSTALL} qemu-user"),
}


class Doctor(unittest.TestCase):
    def machine(self, d, left_off, sysroot):
        """plugin-host alone in a folder, and the environment of a machine as the case has it."""
        d = Path(d)
        (d / "bin").mkdir()
        shutil.copy2(HOST, d / "bin" / "plugin-host")
        path = d / "path"
        path.mkdir()
        for p in PROGRAMS:
            found = shutil.which(p)
            if p not in left_off and found:
                os.symlink(found, path / p)
        cache = d / "cache"
        (cache / "plugin-host").mkdir(parents=True)
        if sysroot:
            os.symlink(SYSROOT, cache / "plugin-host" / "wine-arm64")
        env = dict(os.environ, PATH=str(path), HOME=str(d / "home"), XDG_CACHE_HOME=str(cache))
        return d / "bin" / "plugin-host", env, cache

    def test_cases(self):
        missing = [p for p in PROGRAMS if not shutil.which(p)]
        if missing:
            self.skipTest(f"this machine lacks {missing}, which the cases take away one by one")
        for name, (left_off, sysroot, want_rc, lines, install) in CASES.items():
            with self.subTest(case=name), tempfile.TemporaryDirectory() as d:
                host, env, cache = self.machine(d, left_off, sysroot)
                p = subprocess.run([host, "doctor"], capture_output=True, text=True, env=env,
                                   timeout=120)
                self.assertEqual((p.returncode, p.stderr), (want_rc, ""), p.stdout)
                got = p.stdout.split("\n")
                for line in lines:
                    self.assertIn(line.format(cache=cache), got, p.stdout)
                j = json.loads(subprocess.run([host, "doctor", "--json"], capture_output=True,
                                              text=True, env=env, timeout=120).stdout)
                self.assertEqual(j["install"], install)
                runs = {t["target"]: t["runs"] for t in j["targets"]}
                for line in lines:
                    target, _, rest = line.partition(" ")
                    if target in runs:
                        self.assertEqual(runs[target], rest.strip() == "ok", target)

    def test_setup_from_nothing(self):
        if not list(Path(DEBS).glob("*.deb")):
            self.skipTest(f"no arm64 Wine .debs in {DEBS} to unpack (tools/bootstrap keeps them)")
        with tempfile.TemporaryDirectory() as d:
            host, env, cache = self.machine(d, [], False)
            env["PATH"] = os.environ["PATH"]
            p = subprocess.run([host, "setup", "--debs", DEBS], capture_output=True, text=True,
                               env=env, timeout=900)
            self.assertEqual((p.returncode, p.stderr), (0, ""), p.stdout)
            ours = cache / "plugin-host"
            self.assertEqual(p.stdout.split("\n"), [
                f"plugin-host setup: unpacking arm64 Wine into {ours}/wine-arm64",
                f"plugin-host setup: making the Wine prefix {ours}/wineprefix-x86",
                f"plugin-host setup: making the Wine prefix {ours}/wineprefix-arm64",
                "plugin-host setup: done: every target's plugin-host runs here", ""])
            p = subprocess.run([host, "doctor"], capture_output=True, text=True, env=env, timeout=120)
            self.assertEqual(p.returncode, 0, p.stdout)
            self.assertIn(f"Wine prefix {ours}/wineprefix-arm64: made", p.stdout.split("\n"))
            before = sorted(str(f) for f in ours.rglob("*"))
            p = subprocess.run([host, "setup", "--debs", DEBS], capture_output=True, text=True,
                               env=env, timeout=900)
            self.assertEqual((p.returncode, p.stdout), (0, "plugin-host setup: nothing to do: every "
                             "target's plugin-host runs here and its Wine prefixes are made\n"))
            self.assertEqual(sorted(str(f) for f in ours.rglob("*")), before)
            self.assertEqual(list((Path(d) / "home").glob("*")), [])

    def test_setup_prints_what_needs_root(self):
        # qemu-arm missing: the package is root's to install; setup prints the
        # command and ends non-zero, naming the target still lacking it.
        with tempfile.TemporaryDirectory() as d:
            host, env, cache = self.machine(d, ["qemu-arm"], True)
            p = subprocess.run([host, "setup", "--print"], capture_output=True, text=True,
                               env=env, timeout=900)
            self.assertEqual(p.returncode, 1, p.stdout + p.stderr)
            self.assertIn(f"  {INSTALL} qemu-user", p.stdout.split("\n"))
            self.assertEqual(p.stderr, "plugin-host: setup: still missing what runs linux-arm "
                                       "(plugin-host doctor says what)\n")

    def test_unknown_argument(self):
        p = subprocess.run([HOST, "doctor", "--bogus"], capture_output=True, text=True, timeout=60)
        self.assertEqual(p.returncode, 2)
        self.assertEqual(p.stdout, "")
        self.assertEqual(p.stderr, "plugin-host: doctor: unexpected --bogus (doctor takes --json)\n")


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    HOST, SYSROOT, DEBS = sys.argv[1:4]
    unittest.main(argv=sys.argv[:1], verbosity=2)
