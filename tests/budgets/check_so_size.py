#!/usr/bin/python3
"""A Linux module's size budget: on disk at most its target's sizeBudget in
packaging/targets.json (200 KB), as shipped (stripped: no symbol table, no
debug sections, read with readelf, which reads every target's ELF).

Usage: check_so_size.py LIB TARGET (a Linux target of targets.json)"""
import os
import subprocess
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent.parent / "packaging"))
import targets  # noqa: E402

SO = None
BUDGET = None  # bytes


class SharedObjectSize(unittest.TestCase):
    def test_stripped(self):
        out = subprocess.run(["readelf", "-W", "-S", SO], check=True, capture_output=True,
                             text=True).stdout
        names = [line.split("]", 1)[1].split()[0] for line in out.splitlines()
                 if line.strip().startswith("[") and "]" in line and line.split("]", 1)[1].split()]
        self.assertNotIn(".symtab", names)
        self.assertFalse([n for n in names if n.startswith(".debug")], names)

    def test_within_budget(self):
        size = os.path.getsize(SO)
        print(f"\n{SO}: {size} bytes, budget {BUDGET}", file=sys.stderr)
        self.assertLessEqual(size, BUDGET)


if __name__ == "__main__":
    SO = sys.argv.pop(1)
    BUDGET = targets.named(sys.argv.pop(1))["sizeBudget"]
    unittest.main(verbosity=2)
