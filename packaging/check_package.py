#!/usr/bin/python3
"""Reads the package back with a standard zip reader: the entry names, the
libraries byte for byte against the built ones, and the DLL inside through
the same PE checks as the built DLL."""
import sys
import tempfile
import unittest
import zipfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "artifact"))
import check_dll  # noqa: E402

ZIP = DLL = SO = FOLDER = None
DLL_ENTRY = "CocoaPanels/Build Resources/Windows x86-64/CocoaPanels.dll"
SO_ENTRY = "CocoaPanels/Build Resources/Linux x86-64/libCocoaPanels.so"
HELP_ENTRY = "CocoaPanels/IDE Resources/Help/index.html"


class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.zip = zipfile.ZipFile(ZIP)

    def test_entry_names(self):
        files = sorted(n for n in self.zip.namelist() if not n.endswith("/"))
        self.assertEqual(files, sorted([DLL_ENTRY, SO_ENTRY, HELP_ENTRY]))

    def test_archive_is_intact(self):
        self.assertIsNone(self.zip.testzip())

    def test_libraries_are_the_built_ones(self):
        self.assertEqual(self.zip.read(DLL_ENTRY), Path(DLL).read_bytes())
        self.assertEqual(self.zip.read(SO_ENTRY), Path(SO).read_bytes())

    def test_folder_form_matches_the_archive(self):
        for name in (DLL_ENTRY, SO_ENTRY, HELP_ENTRY):
            self.assertEqual((Path(FOLDER) / name).read_bytes(), self.zip.read(name), name)

    def test_help_page_is_html(self):
        page = self.zip.read(HELP_ENTRY).decode("utf-8")
        self.assertIn("<html", page.lower())
        self.assertIn("NSSavePanelQVX", page)


class PackagedDll(check_dll.DllArtifact):
    """The PE checks of the built DLL, run on the copy inside the package."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        path = Path(cls.tmp.name) / "CocoaPanels.dll"
        path.write_bytes(zipfile.ZipFile(ZIP).read(DLL_ENTRY))
        check_dll.DLL = str(path)
        super().setUpClass()


if __name__ == "__main__":
    ZIP, DLL, SO, FOLDER = sys.argv[1:5]
    del sys.argv[1:5]
    unittest.main(verbosity=2)
