#!/usr/bin/python3
"""Lays out the installable plug-in: the zip archive CocoaPanels.xojo_plugin
and the same tree as a folder, for debugging. Folder names are case-sensitive."""
import argparse
import shutil
import sys
import zipfile
from pathlib import Path

ROOT = "CocoaPanels"


def entries(dll, so, help_page):
    return [
        (f"{ROOT}/Build Resources/Windows x86-64/CocoaPanels.dll", dll),
        (f"{ROOT}/Build Resources/Linux x86-64/libCocoaPanels.so", so),
        (f"{ROOT}/IDE Resources/Help/index.html", help_page),
    ]


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--dll", type=Path, required=True)
    ap.add_argument("--so", type=Path, required=True)
    ap.add_argument("--help-page", type=Path, required=True)
    ap.add_argument("--zip", type=Path, required=True, help="the archive to write")
    ap.add_argument("--folder", type=Path, required=True, help="the folder form to write")
    args = ap.parse_args()

    files = entries(args.dll, args.so, args.help_page)
    for _, source in files:
        if not source.is_file():
            sys.exit(f"make_package: missing {source} (build the win64 and native presets first)")

    args.zip.parent.mkdir(parents=True, exist_ok=True)
    with zipfile.ZipFile(args.zip, "w", compression=zipfile.ZIP_DEFLATED) as z:
        for name, source in files:
            z.write(source, name)

    if args.folder.exists():
        shutil.rmtree(args.folder)
    for name, source in files:
        target = args.folder / name
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(source, target)
    print(f"make_package: {args.zip}")


if __name__ == "__main__":
    main()
