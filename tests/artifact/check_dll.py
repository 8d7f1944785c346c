#!/usr/bin/python3
"""Reads the built DLL of a Windows target with a real PE parser and checks
what the host and Windows see of it: the file name, the format of the
target's machine, the one export, the imports, the version.
Usage: check_dll.py DLL TARGET (a target of packaging/targets.json)"""
import sys
import unittest
from pathlib import Path

import pefile

sys.path.insert(0, str(Path(__file__).resolve().parent.parent.parent / "packaging"))
import targets  # noqa: E402

DLL = None
TARGET = None  # its row
# COFF machine and optional-header magic: PE32+ for x86-64 and arm64, PE32 for i386.
FORMATS = {"x86-64": (0x8664, 0x20B), "i386": (0x14C, 0x10B), "arm64": (0xAA64, 0x20B)}
SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll", "user32.dll", "advapi32.dll", "ntdll.dll"}
VFT_DLL = 2


class DllArtifact(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.pe = pefile.PE(DLL)

    def test_file_name_of_the_target(self):
        self.assertEqual(Path(DLL).name, TARGET["module"])

    def test_format_of_the_target(self):
        machine, magic = FORMATS[TARGET["machine"]]
        self.assertEqual(self.pe.FILE_HEADER.Machine, machine)
        self.assertEqual(self.pe.OPTIONAL_HEADER.Magic, magic)
        self.assertTrue(self.pe.is_dll())

    def test_one_export_by_name_at_ordinal_1(self):
        exports = [(s.name, s.ordinal) for s in self.pe.DIRECTORY_ENTRY_EXPORT.symbols]
        self.assertEqual(exports, [(b"REALPluginMain", 1)])

    def test_imports_only_system_dlls(self):
        imported = {i.dll.decode().lower() for i in self.pe.DIRECTORY_ENTRY_IMPORT}
        self.assertIn("kernel32.dll", imported)
        self.assertLessEqual(imported, SYSTEM_DLLS, "runtime DLLs must be linked statically")

    def test_version_resource(self):
        fixed = self.pe.VS_FIXEDFILEINFO[0]
        self.assertEqual((fixed.FileVersionMS, fixed.FileVersionLS), (0x00160005, 0x00005175))
        self.assertEqual((fixed.ProductVersionMS, fixed.ProductVersionLS),
                         (0x00160005, 0x00005175))
        self.assertEqual(fixed.FileType, VFT_DLL)
        tables = {}
        translations = []
        for info in self.pe.FileInfo[0]:
            if info.Key == b"StringFileInfo":
                for table in info.StringTable:
                    tables[table.LangID] = table.entries
            if info.Key == b"VarFileInfo":
                translations += [v.entry[b"Translation"] for v in info.Var]
        self.assertEqual(list(tables), [b"040904B0"], "language 0x0409, code page 1200")
        self.assertEqual(translations, ["0x0409 0x04b0"])
        strings = tables[b"040904B0"]
        self.assertEqual(strings[b"FileVersion"], b"22.5")
        self.assertEqual(strings[b"ProductVersion"], b"22.5")


if __name__ == "__main__":
    DLL = sys.argv.pop(1)
    TARGET = targets.named(sys.argv.pop(1))
    unittest.main(verbosity=2)
