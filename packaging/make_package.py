#!/usr/bin/python3
"""Lays out the installable plug-in: the zip archive CocoaPanels.xojo_plugin
and the same tree as a folder, for debugging. Folder names are case-sensitive;
the WinUI folders hold the Windows DLLs under the same file name.

The same files give the same bytes wherever, by whom and when the package is
made: entries in name order, each with one fixed date and fixed permissions,
in the archive and in the folder alike."""
import argparse
import calendar
import os
import shutil
import sys
import zipfile
from pathlib import Path

import targets

ROOT = targets.ROOT
DATE = (2000, 1, 1, 0, 0, 0)  # every entry's date, read as UTC in the folder
FILE_MODE = 0o644
DIR_MODE = 0o755
UNIX = 3  # the zip "made by" system whose permission bits readers apply


def entries(modules, help_page):
    """(name in the package, file) of every module, by its folder and the
    preset that builds it, and of the help page."""
    out = [(f"{targets.BUILD_RESOURCES}/{folder}/{row['module']}", modules[row["preset"]])
           for folder, row, _ in targets.package_folders()]
    return out + [(f"{ROOT}/IDE Resources/Help/index.html", help_page)]


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--module", action="append", default=[], metavar="BUILD=PATH",
                    help="the module built by the preset BUILD (targets.json)")
    ap.add_argument("--help-page", type=Path, required=True)
    ap.add_argument("--zip", type=Path, required=True, help="the archive to write")
    ap.add_argument("--folder", type=Path, required=True, help="the folder form to write")
    args = ap.parse_args()

    modules = {}
    for m in args.module:
        build, _, path = m.partition("=")
        modules[build] = Path(path)
    missing = sorted({r["preset"] for r in targets.ROWS} - modules.keys())
    if missing:
        sys.exit(f"make_package: no --module for {', '.join(missing)}")
    files = entries(modules, args.help_page)
    for _, source in files:
        if not source.is_file():
            sys.exit(f"make_package: missing {source} (tools/build builds every target first)")

    files = sorted(files)
    write_zip(args.zip, files)
    write_folder(args.folder, files)
    print(f"make_package: {args.zip}")


def write_zip(path, files):
    path.parent.mkdir(parents=True, exist_ok=True)
    with zipfile.ZipFile(path, "w") as z:
        for name, source in files:
            info = zipfile.ZipInfo(name, date_time=DATE)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.create_system = UNIX
            info.external_attr = (0o100000 | FILE_MODE) << 16
            z.writestr(info, source.read_bytes())


def write_folder(folder, files):
    if folder.exists():
        shutil.rmtree(folder)
    for name, source in files:
        target = folder / name
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(source, target)
    stamp = calendar.timegm(DATE)
    # Deepest first, so that setting a folder's date comes after its contents change.
    for path in sorted([folder, *folder.rglob("*")], key=lambda p: len(p.parts), reverse=True):
        os.chmod(path, DIR_MODE if path.is_dir() else FILE_MODE)
        os.utime(path, (stamp, stamp))


if __name__ == "__main__":
    main()
