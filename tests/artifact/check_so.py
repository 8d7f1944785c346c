#!/usr/bin/python3
"""Checks a Linux library as the dynamic loader sees it, with readelf (which
reads every target's ELF): the file name, the class and machine of the
target (for ARM the EABI5 hard-float ABI), and REALPluginMain as the only
symbol it defines for others.
Usage: check_so.py LIB TARGET (a target of packaging/targets.json)"""
import re
import subprocess
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent.parent / "packaging"))
import targets  # noqa: E402

SO = None
TARGET = None  # its row
# Each machine as readelf names it; the class by the word size.
MACHINES = {"x86-64": "Advanced Micro Devices X86-64", "i386": "Intel 80386", "ARM": "ARM",
            "arm64": "AArch64"}
CLASSES = {8: "ELF64", 4: "ELF32"}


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
    def test_file_name_of_the_target(self):
        self.assertEqual(Path(SO).name, TARGET["module"])

    def test_format_of_the_target(self):
        h = header()
        self.assertEqual(h["Class"], CLASSES[TARGET["wordBytes"]])
        self.assertEqual(h["Machine"], MACHINES[TARGET["machine"]])
        self.assertEqual(h["Type"].split()[0], "DYN")
        if TARGET["machine"] == "ARM":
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
    TARGET = targets.named(sys.argv.pop(1))
    unittest.main(verbosity=2)
