#!/usr/bin/python3
"""The shipped DLL's size budget: stripped, and on disk at most its target's
sizeBudget in packaging/targets.json (200 KB on x86 and x86-64 Windows,
256 KB on Windows arm64, whose toolchain links a larger C++ runtime in:
libc++, libc++abi and libunwind).

Usage: check_dll_size.py DLL TARGET [--empty DLL] (TARGET: a Windows target
of targets.json; --empty: a DLL with the same export and nothing else, built
the same way, whose size is printed beside the module's)"""
import argparse
import os
import sys
import unittest
from pathlib import Path

import pefile

sys.path.insert(0, str(Path(__file__).resolve().parent.parent.parent / "packaging"))
import targets  # noqa: E402

ARGS = None


class DllSize(unittest.TestCase):
    def test_stripped(self):
        pe = pefile.PE(ARGS.dll, fast_load=True)
        self.assertEqual(pe.FILE_HEADER.PointerToSymbolTable, 0, "COFF symbol table present")
        self.assertEqual(pe.FILE_HEADER.NumberOfSymbols, 0, "COFF symbols present")
        names = [s.Name.rstrip(b"\0") for s in pe.sections]
        self.assertFalse([n for n in names if n.startswith(b".debug") or n.startswith(b"/")],
                         f"debug sections present: {names}")

    def test_within_budget(self):
        size = os.path.getsize(ARGS.dll)
        budget = targets.named(ARGS.target)["sizeBudget"]
        line = f"\n{ARGS.dll}: {size} bytes, budget {budget}"
        if ARGS.empty:
            line += f"; an empty DLL built the same way: {os.path.getsize(ARGS.empty)} bytes"
        print(line, file=sys.stderr)
        self.assertLessEqual(size, budget)


if __name__ == "__main__":
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("dll")
    ap.add_argument("target", choices=[r["name"] for r in targets.ROWS if r["format"] == "pe"])
    ap.add_argument("--empty")
    ARGS, rest = ap.parse_known_args()
    unittest.main(verbosity=2, argv=[sys.argv[0], *rest])
