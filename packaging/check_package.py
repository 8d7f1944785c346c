#!/usr/bin/python3
"""Reads the package back with a standard zip reader: the Build Resources
folders of every target (targets.json) and the help page, every library byte
for byte against the one its target built, each DLL inside through the same
PE checks as the built DLLs and each Linux library through the ELF checks of
its target.
Usage: check_package.py ZIP FOLDER BUILD=PATH..."""
import sys
import tempfile
import unittest
import zipfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "artifact"))
import check_dll  # noqa: E402
import check_so  # noqa: E402
import targets  # noqa: E402

ZIP = FOLDER = None
BUILT = {}  # build (preset) -> the module it built
HELP_ENTRY = f"{targets.ROOT}/IDE Resources/Help/index.html"
# Entry -> the row of the target whose module it must be, built by its preset.
EXPECTED = targets.package_modules()


class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.zip = zipfile.ZipFile(ZIP)

    def test_entry_names(self):
        files = sorted(n for n in self.zip.namelist() if not n.endswith("/"))
        self.assertEqual(files, sorted([*EXPECTED, HELP_ENTRY]))

    def test_archive_is_intact(self):
        self.assertIsNone(self.zip.testzip())

    def test_libraries_are_the_built_ones(self):
        for entry, row in EXPECTED.items():
            self.assertEqual(self.zip.read(entry), Path(BUILT[row["preset"]]).read_bytes(), entry)

    def test_folder_form_matches_the_archive(self):
        for name in (*EXPECTED, HELP_ENTRY):
            self.assertEqual((Path(FOLDER) / name).read_bytes(), self.zip.read(name), name)

    def test_help_page_is_html(self):
        page = self.zip.read(HELP_ENTRY).decode("utf-8")
        self.assertIn("<html", page.lower())
        self.assertIn("NSSavePanelQVX", page)


def extracted(entry):
    tmp = tempfile.TemporaryDirectory()
    path = Path(tmp.name) / Path(entry).name
    path.write_bytes(zipfile.ZipFile(ZIP).read(entry))
    return tmp, str(path)


def packaged_checks():
    """One test class per library in the package: its target's artifact checks."""
    classes = {}
    for entry, row in EXPECTED.items():
        folder = entry.split("/")[2]
        dll = row["format"] == "pe"
        base = check_dll.DllArtifact if dll else check_so.SharedObjectArtifact

        def setUpClass(cls, entry=entry, row=row, dll=dll):
            cls.tmp, path = extracted(entry)
            if dll:
                check_dll.DLL, check_dll.TARGET = path, row
                check_dll.DllArtifact.setUpClass.__func__(cls)
            else:
                check_so.SO, check_so.TARGET = path, row

        name = "Packaged_" + "".join(ch if ch.isalnum() else "_" for ch in folder)
        classes[name] = type(name, (base,), {"setUpClass": classmethod(setUpClass),
                                             "__doc__": f"{entry}, checked as {row['name']}"})
    return classes


if __name__ == "__main__":
    ZIP, FOLDER = sys.argv[1:3]
    for arg in sys.argv[3:]:
        build, _, path = arg.partition("=")
        BUILT[build] = path
    del sys.argv[1:]
    globals().update(packaged_checks())
    unittest.main(verbosity=2)
