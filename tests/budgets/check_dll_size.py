#!/usr/bin/python3
"""The shipped DLL's size budget: stripped, and at most 200 KB on disk."""
import os
import sys
import unittest

import pefile

DLL = None
BUDGET = 200 * 1024  # bytes


class DllSize(unittest.TestCase):
    def test_stripped(self):
        pe = pefile.PE(DLL, fast_load=True)
        self.assertEqual(pe.FILE_HEADER.PointerToSymbolTable, 0, "COFF symbol table present")
        self.assertEqual(pe.FILE_HEADER.NumberOfSymbols, 0, "COFF symbols present")
        names = [s.Name.rstrip(b"\0") for s in pe.sections]
        self.assertFalse([n for n in names if n.startswith(b".debug") or n.startswith(b"/")],
                         f"debug sections present: {names}")

    def test_within_budget(self):
        size = os.path.getsize(DLL)
        print(f"\n{DLL}: {size} bytes, budget {BUDGET}", file=sys.stderr)
        self.assertLessEqual(size, BUDGET)


if __name__ == "__main__":
    DLL = sys.argv.pop(1)
    unittest.main(verbosity=2)
