#!/usr/bin/python3
"""The target rows of targets.json beside this file, for the scripts of the
build side, and for tools/build and tools/test:

  targets.py presets   every target's preset, in the order they are built:
                       the rows' order, the preset native last (it packages
                       the others' modules with its own)
  targets.py modules   each preset and its module, "PRESET FILE" a line, in
                       the same order"""
import json
import sys
from pathlib import Path

ROWS = json.loads((Path(__file__).resolve().parent / "targets.json").read_text("utf-8"))["targets"]
PACKAGER = "native"  # the preset that builds the package
ROOT = "CocoaPanels"
BUILD_RESOURCES = f"{ROOT}/Build Resources"


def named(name):
    """The row of the target `name`."""
    for row in ROWS:
        if row["name"] == name:
            return row
    raise KeyError(f"no target {name!r} in targets.json")


def build_order():
    """The rows in the order their presets are built."""
    return [r for r in ROWS if r["preset"] != PACKAGER] + [r for r in ROWS if r["preset"] == PACKAGER]


def package_folders():
    """(folder, row, the folder it copies or None) for every Build Resources
    folder, in the package's order: by file format, each format's home
    folders first and their copies after them, in the order of the rows."""
    out = []
    for fmt in ("pe", "elf"):
        out += [(r["folder"], r, None) for r in ROWS if r["format"] == fmt]
        out += [(r["copyFolder"], r, r["folder"]) for r in ROWS if r["format"] == fmt and r["copyFolder"]]
    return out


def package_modules():
    """{entry in the package: its row}, for every module the package carries."""
    return {f"{BUILD_RESOURCES}/{folder}/{row['module']}": row for folder, row, _ in package_folders()}


if __name__ == "__main__":
    what = sys.argv[1] if len(sys.argv) == 2 else None
    if what == "presets":
        print("\n".join(r["preset"] for r in build_order()))
    elif what == "modules":
        print("\n".join(f"{r['preset']} {r['module']}" for r in build_order()))
    else:
        sys.exit(__doc__)
