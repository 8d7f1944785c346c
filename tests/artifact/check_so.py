#!/usr/bin/python3
"""Checks the Linux library's dynamic symbol table: REALPluginMain is the
only symbol it defines for others."""
import subprocess
import sys
import unittest

SO = None


class SharedObjectArtifact(unittest.TestCase):
    def test_exports_only_the_entry_point(self):
        out = subprocess.run(["nm", "-D", "--defined-only", SO], check=True,
                             capture_output=True, text=True).stdout
        names = [line.split()[-1] for line in out.splitlines() if line.strip()]
        self.assertEqual(names, ["REALPluginMain"])


if __name__ == "__main__":
    SO = sys.argv.pop(1)
    unittest.main(verbosity=2)
