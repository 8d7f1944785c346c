#!/usr/bin/python3
"""Checks a Linux library as the dynamic loader sees it, with readelf (which
reads every target's ELF): the target's class and machine (for ARM the EABI5
hard-float ABI), and REALPluginMain as the only symbol it defines for others.
Usage: check_so.py LIB TARGET, TARGET one of linux-x86-64, linux-x86,
linux-arm, linux-arm64."""
import re
import subprocess
import sys
import unittest

SO = None
TARGET = "linux-x86-64"
# ELF class and machine as readelf names them.
FORMATS = {
    "linux-x86-64": ("ELF64", "Advanced Micro Devices X86-64"),
    "linux-x86": ("ELF32", "Intel 80386"),
    "linux-arm": ("ELF32", "ARM"),
    "linux-arm64": ("ELF64", "AArch64"),
}


def readelf(*args):
    return subprocess.run(["readelf", "-W", *args, SO], check=True, capture_output=True,
                          text=True).stdout


def header():
    fields = {}
    for line in readelf("-h").splitlines():
        key, sep, value = line.partition(":")
        if sep:
            fields[key.strip()] = value.strip()
    return fields


class SharedObjectArtifact(unittest.TestCase):
    def test_format_of_the_target(self):
        h = header()
        cls, machine = FORMATS[TARGET]
        self.assertEqual(h["Class"], cls)
        self.assertEqual(h["Machine"], machine)
        self.assertEqual(h["Type"].split()[0], "DYN")
        if TARGET == "linux-arm":
            self.assertIn("Version5 EABI", h["Flags"])
            self.assertIn("hard-float ABI", h["Flags"])

    def test_exports_only_the_entry_point(self):
        names = []
        for line in readelf("--dyn-syms").splitlines():
            cols = line.split()
            # Num: Value Size Type Bind Vis Ndx Name; defined = Ndx not UND
            if len(cols) >= 8 and re.fullmatch(r"\d+:", cols[0]) and cols[6] != "UND" \
                    and cols[4] in ("GLOBAL", "WEAK"):
                names.append(cols[7].split("@")[0])
        self.assertEqual(names, ["REALPluginMain"])


if __name__ == "__main__":
    SO = sys.argv.pop(1)
    if len(sys.argv) > 1 and sys.argv[1] in FORMATS:
        TARGET = sys.argv.pop(1)
    unittest.main(verbosity=2)
