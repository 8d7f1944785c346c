#!/usr/bin/python3
"""Loads the packaged help page in headless Chromium, checks the DOM that the
browser builds from it and saves a screenshot.

usage: check_help_page.py PACKAGE.xojo_plugin SCREENSHOT.png [--chromium PATH]

The expected answers are the documented behaviour of the seven classes on
Windows and Linux, written out here by hand."""
import argparse
import os
import struct
import subprocess
import sys
import tempfile
import unittest
import zipfile
from html.parser import HTMLParser
from pathlib import Path

HELP_ENTRY = "CocoaPanels/IDE Resources/Help/index.html"
CLASSES = ["NSSavePanelQVX", "NSOpenPanelQVX", "NSColorPanelQVX", "NSFontPanelQVX",
           "NSFontManagerQVX", "NSAlertQVX", "NSSavePanelObserverQVX"]
GUARD = "Constructor called too often. Object is already initialized."
ARGS = None


class Dom(HTMLParser):
    """Ids, links, resources, and the text of every table row with the
    heading of the class section it lies in."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.ids, self.hrefs, self.external, self.scripts = [], [], [], 0
        self.h2 = []          # (id, text) in order
        self.rows = []        # (class section, [cell texts])
        self.style = ""
        self._stack, self._cell, self._row, self._h2 = [], None, None, None
        self._section = None

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if "id" in a:
            self.ids.append(a["id"])
        if tag == "a" and "href" in a:
            self.hrefs.append(a["href"])
        for k in ("src", "srcset", "data", "poster"):
            if k in a:
                self.external.append(f"<{tag} {k}={a[k]!r}>")
        if tag == "link" or (tag == "a" and not a.get("href", "#").startswith("#")):
            self.external.append(f"<{tag} {a}>")
        if tag == "script":
            self.scripts += 1
        if tag == "h2":
            self._h2 = [a.get("id"), ""]
        if tag == "tr":
            self._row = []
        if tag in ("td", "th"):
            self._cell = ""
        self._stack.append(tag)

    def handle_endtag(self, tag):
        if tag == "h2" and self._h2:
            self.h2.append((self._h2[0], self._h2[1].strip()))
            self._section = self._h2[1].strip()
            self._h2 = None
        if tag in ("td", "th") and self._cell is not None and self._row is not None:
            self._row.append(" ".join(self._cell.split()))
            self._cell = None
        if tag == "tr" and self._row is not None:
            self.rows.append((self._section, self._row))
            self._row = None
        while self._stack and self._stack.pop() != tag:
            pass

    def handle_data(self, data):
        if self._stack and self._stack[-1] == "style":
            self.style += data
        if self._h2 is not None:
            self._h2[1] += data
        if self._cell is not None:
            self._cell += data


def chromium(*args):
    with tempfile.TemporaryDirectory() as profile:
        cmd = [ARGS.chromium, "--headless", "--disable-gpu", "--disable-background-networking",
               "--disable-component-update", "--disable-sync", "--no-first-run",
               f"--user-data-dir={profile}"]
        if os.geteuid() == 0:
            cmd.append("--no-sandbox")
        p = subprocess.run(cmd + list(args), capture_output=True, timeout=240)
        if p.returncode != 0:
            raise AssertionError(f"chromium failed ({p.returncode}): {p.stderr[-2000:]!r}")
        return p.stdout.decode("utf-8")


class HelpPage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.page = Path(cls.tmp.name) / "index.html"
        cls.page.write_bytes(zipfile.ZipFile(ARGS.package).read(HELP_ENTRY))
        cls.dom = Dom()
        cls.dom.feed(chromium("--dump-dom", cls.page.as_uri()))

    def answer(self, cls, declaration):
        """The last cell of the row in `cls`'s section whose first cell is `declaration`."""
        hits = [r for s, r in self.dom.rows if s == cls and r and r[0] == declaration]
        self.assertEqual(len(hits), 1, f"{cls}: one row {declaration!r}, got {hits!r}")
        return hits[0][-1]

    def test_one_section_per_class_in_registration_order(self):
        self.assertEqual([t for _, t in self.dom.h2 if t in CLASSES], CLASSES)
        for cid, text in self.dom.h2:
            self.assertTrue(cid, f"section {text!r} has an id")

    def test_index_links_every_class_section(self):
        section_id = {t: i for i, t in self.dom.h2}
        index = [r for s, r in self.dom.rows if s is None and r and r[0] in CLASSES]
        self.assertEqual([r[0] for r in index], CLASSES, "the index lists the seven classes")
        for name in CLASSES:
            self.assertIn("#" + section_id[name], self.dom.hrefs, f"index link to {name}")

    def test_every_anchor_target_exists(self):
        self.assertEqual(len(self.dom.ids), len(set(self.dom.ids)), "ids are unique")
        local = [h for h in self.dom.hrefs if h.startswith("#")]
        self.assertGreater(len(local), len(CLASSES))
        for h in local:
            self.assertIn(h[1:], self.dom.ids, f"href={h!r} has no target")

    def test_self_contained(self):
        self.assertEqual(self.dom.external, [])
        self.assertEqual(self.dom.scripts, 0)
        self.assertTrue(self.dom.style.strip(), "inline CSS")
        for bad in ("url(", "@import", "@font-face"):
            self.assertNotIn(bad, self.dom.style)

    def test_declarations_as_registered(self):
        # Text with characters that need escaping survives as text.
        self.assertEqual(self.answer("NSSavePanelQVX", "allowedFileTypes as string()"),
                         "a new empty String array")
        self.answer("NSColorPanelQVX", "GetColor(byref red as single, byref green as single, "
                    "byref blue as single, byref alpha as single) as boolean")
        self.answer("NSColorPanelQVX", "NSColorPanelAllModesMask = &h0000ffff")

    def test_answers(self):
        cases = [
            ("NSSavePanelQVX", "runModal as integer", "-1"),
            ("NSAlertQVX", "runModal as integer", "0"),
            ("NSOpenPanelQVX", "runModalForTypes(filetypes() as string) as integer", "-1"),
            ("NSOpenPanelQVX", "URLs as String()", "nil"),
            ("NSOpenPanelQVX", "Files as FolderItem()", "nil"),
            ("NSAlertQVX", "buttons as Variant()", "nil"),
            ("NSFontManagerQVX", "availableFonts as string()", "a new empty String array"),
            ("NSFontManagerQVX", "availableMembersOfFontFamily(FontFamily as string) as variant()",
             "a new empty Variant array"),
            ("NSOpenPanelQVX", "FilesCount as UInt32", "reads 0; read-only"),
            ("NSSavePanelQVX", "Title as String", "reads nil; assignments are not kept"),
            ("NSSavePanelQVX", "canCreateDirectories as Boolean",
             "reads false; assignments are not kept"),
        ]
        for cls, decl, want in cases:
            with self.subTest(cls=cls, member=decl):
                self.assertEqual(self.answer(cls, decl), want)
        self.assertIn("0.0", self.answer("NSAlertQVX", "timeOut as Double"))
        drag = self.answer("NSColorPanelQVX", "GetColor(byref red as single, byref green as "
                           "single, byref blue as single, byref alpha as single) as boolean")
        self.assertTrue(drag.startswith("false") and "0.0" in drag, drag)

    def test_second_construction(self):
        for cls in ["NSSavePanelQVX", "NSAlertQVX", "NSFontManagerQVX", "NSFontPanelQVX"]:
            with self.subTest(cls=cls):
                got = self.answer(cls, "Constructor")
                self.assertIn("UnsupportedOperationException", got)
                self.assertIn(GUARD, got)
        self.assertNotIn("raises UnsupportedOperationException",
                         self.answer("NSOpenPanelQVX", "Constructor"))

    def test_the_kept_switch(self):
        got = self.answer("NSSavePanelObserverQVX", "Enabled as Boolean")
        self.assertIn("keeps what is assigned", got)
        kept = [(s, r[0]) for s, r in self.dom.rows if s in CLASSES and "keeps" in r[-1]]
        self.assertEqual(kept, [("NSSavePanelObserverQVX", "Enabled as Boolean")])

    def test_differences_note(self):
        rows = [r for s, r in self.dom.rows if s == "How like members differ"]
        run_modal = {(r[0], r[1]): r[2] for r in rows if len(r) == 3
                     and r[1] == "runModal as integer"}
        self.assertEqual(run_modal, {("NSSavePanelQVX", "runModal as integer"): "-1",
                                     ("NSAlertQVX", "runModal as integer"): "0"})
        arrays = [r for r in rows if len(r) == 2 and r[0] != "Answers nil"]
        self.assertEqual(len(arrays), 1, "one table of array results")
        nil, fresh = arrays[0] if arrays else ("", "")
        for decl in ["NSOpenPanelQVX URLs as String()", "NSAlertQVX buttons as Variant()"]:
            self.assertIn(decl, nil)
            self.assertNotIn(decl, fresh)
        for decl in ["NSSavePanelQVX allowedFileTypes as string()",
                     "NSFontManagerQVX collectionNames as string()"]:
            self.assertIn(decl, fresh)
            self.assertNotIn(decl, nil)

    def test_screenshot(self):
        shot = Path(ARGS.screenshot)
        shot.parent.mkdir(parents=True, exist_ok=True)
        shot.unlink(missing_ok=True)
        chromium(f"--screenshot={shot}", "--window-size=1280,2000", self.page.as_uri())
        head = shot.read_bytes()[:24]
        self.assertEqual(head[:8], b"\x89PNG\r\n\x1a\n")
        self.assertEqual(struct.unpack(">II", head[16:24]), (1280, 2000))


if __name__ == "__main__":
    ap = argparse.ArgumentParser()
    ap.add_argument("package")
    ap.add_argument("screenshot")
    ap.add_argument("--chromium", default="chromium")
    ARGS, rest = ap.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
