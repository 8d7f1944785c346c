#!/usr/bin/python3
"""Builds the package and plugin-host's release archive a second time, from a copy of the source tree in a
folder of another name and path length, with tools/build (the README's build
command, so every module it ships is covered), under another umask and time
zone; then compares the two packages byte for byte, the zip archive and the
folder form, and the two release archives, and names every file that differs
and how.

Usage: check_reproducible.py --source TREE --package DIR --work DIR
(DIR holding CocoaPanels.xojo_plugin and folder/, as tools/build leaves it)"""
import argparse
import os
import shutil
import stat
import subprocess
import sys
import tarfile
import unittest
import zipfile
from pathlib import Path

ARCHIVE = "CocoaPanels.xojo_plugin"
FOLDER = Path("folder") / ARCHIVE
ARGS = None


def tree_files(source):
    """The files a clean clone of the tree holds: tracked and untracked but
    not ignored, as they are in the working tree."""
    if (source / ".git").exists():
        out = subprocess.run(["git", "-C", source, "ls-files", "-z", "--cached", "--others",
                              "--exclude-standard"], check=True, capture_output=True).stdout
        return [Path(n.decode()) for n in out.split(b"\0") if n and (source / n.decode()).exists()]
    return [p.relative_to(source) for p in source.rglob("*")
            if p.is_file() and p.relative_to(source).parts[0] != "build"]


def copy_tree(source, target):
    if target.exists():
        shutil.rmtree(target)
    for name in tree_files(source):
        (target / name).parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(source / name, target / name)


def zip_differences(first, second):
    """Entries that differ between two archives, in content or metadata."""
    with zipfile.ZipFile(first) as a, zipfile.ZipFile(second) as b:
        names_a, names_b = a.namelist(), b.namelist()
        found = [f"{n}: only in the first archive" for n in names_a if n not in names_b]
        found += [f"{n}: only in the second archive" for n in names_b if n not in names_a]
        if not found and names_a != names_b:
            found.append(f"entry order differs: {names_a} / {names_b}")
        for n in (n for n in names_a if n in names_b):
            ia, ib = a.getinfo(n), b.getinfo(n)
            if a.read(n) != b.read(n):
                found.append(f"{n}: contents differ{first_difference(a.read(n), b.read(n))}")
            for field in ("date_time", "external_attr", "create_system", "compress_type",
                          "extra", "comment", "flag_bits"):
                if getattr(ia, field) != getattr(ib, field):
                    found.append(f"{n}: {field} {getattr(ia, field)!r} / {getattr(ib, field)!r}")
    return found


def tar_differences(first, second):
    """Entries that differ between two tar archives, in content or metadata."""
    with tarfile.open(first) as a, tarfile.open(second) as b:
        ma = {m.name: m for m in a.getmembers()}
        mb = {m.name: m for m in b.getmembers()}
        found = [f"{n}: only in the first archive" for n in ma if n not in mb]
        found += [f"{n}: only in the second archive" for n in mb if n not in ma]
        for n in (n for n in ma if n in mb):
            for field in ("mode", "mtime", "uid", "gid", "uname", "gname", "type", "size"):
                if getattr(ma[n], field) != getattr(mb[n], field):
                    found.append(f"{n}: {field} {getattr(ma[n], field)!r} / "
                                 f"{getattr(mb[n], field)!r}")
            if ma[n].isfile() and a.extractfile(n).read() != b.extractfile(n).read():
                found.append(f"{n}: contents differ")
    return found


def first_difference(a, b):
    at = next((i for i, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b)))
    return f" from offset {at:#x} (sizes {len(a)} / {len(b)})"


def folder_differences(first, second):
    """Files and folders that differ between two folder forms: presence,
    bytes, permissions, modification dates."""
    def listing(root):
        return {p.relative_to(root): p for p in [root, *root.rglob("*")]}

    a, b = listing(first), listing(second)
    found = [f"{n}: only in the first folder" for n in sorted(a) if n not in b]
    found += [f"{n}: only in the second folder" for n in sorted(b) if n not in a]
    for n in sorted(set(a) & set(b)):
        sa, sb = a[n].lstat(), b[n].lstat()
        if a[n].is_file() and b[n].is_file():
            da, db = a[n].read_bytes(), b[n].read_bytes()
            if da != db:
                found.append(f"{n}: contents differ{first_difference(da, db)}")
        if stat.S_IMODE(sa.st_mode) != stat.S_IMODE(sb.st_mode) or \
                stat.S_IFMT(sa.st_mode) != stat.S_IFMT(sb.st_mode):
            found.append(f"{n}: mode {sa.st_mode:o} / {sb.st_mode:o}")
        if int(sa.st_mtime) != int(sb.st_mtime):
            found.append(f"{n}: modified {int(sa.st_mtime)} / {int(sb.st_mtime)}")
    return found


class RebuiltElsewhere(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        source = ARGS.source.resolve()
        cls.first = ARGS.package.resolve()
        # Longer than the tree's own name and path, and named differently.
        cls.other = ARGS.work.resolve() / f"second-copy-of-{source.name}"
        copy_tree(source, cls.other)
        cls.second = cls.other / cls.first.relative_to(source)
        log = ARGS.work.resolve() / "build.log"
        # The same toolchains as the first build (bootstrap's, in its tree,
        # unless CP_TOOLCHAINS names others): the copy gets no second download.
        env = dict(os.environ, TZ="UTC-14")
        # The copy is no checkout: it takes the commit and its time from the
        # environment, as an unpacked source archive would.
        head = subprocess.run(["git", "-C", source, "log", "-1", "--format=%H %ct"],
                              capture_output=True, text=True)
        if head.returncode == 0:
            env["SOURCE_COMMIT"], env["SOURCE_DATE_EPOCH"] = head.stdout.split()
        env.setdefault("CP_TOOLCHAINS", str(source / "build" / "toolchains"))
        with open(log, "w") as out:
            result = subprocess.run(["tools/build"], cwd=cls.other, env=env, stdout=out,
                                    stderr=subprocess.STDOUT, preexec_fn=lambda: os.umask(0o077))
        if result.returncode:
            raise AssertionError(f"tools/build in {cls.other} failed; its output:\n"
                                 + log.read_text()[-4000:])
        cls.source = source

    def test_built_in_another_folder(self):
        self.assertNotEqual(self.other.name, self.source.name)
        self.assertNotEqual(len(str(self.other)), len(str(self.source)))
        self.assertTrue((self.second / ARCHIVE).is_file())

    def test_archives_are_byte_identical(self):
        a, b = self.first / ARCHIVE, self.second / ARCHIVE
        if a.read_bytes() == b.read_bytes():
            return
        found = zip_differences(a, b) or ["the entries agree; the archive's own records differ"]
        self.fail(f"{a} and {b} differ:\n" + "\n".join(found))

    def test_release_archives_are_byte_identical(self):
        a = sorted((self.source / "build" / "release").glob("plugin-host-*.tar.gz"))
        b = sorted((self.other / "build" / "release").glob("plugin-host-*.tar.gz"))
        self.assertEqual(len(a), 1, f"release archives in the first tree: {a}")
        self.assertEqual([p.name for p in a], [p.name for p in b])
        if a[0].read_bytes() != b[0].read_bytes():
            self.fail(f"{a[0]} and {b[0]} differ:\n" + "\n".join(
                tar_differences(a[0], b[0]) or ["the entries agree; the archive's own bytes differ"]))

    def test_folder_forms_are_identical(self):
        a, b = self.first / FOLDER, self.second / FOLDER
        found = folder_differences(a, b)
        if found:
            self.fail(f"{a} and {b} differ:\n" + "\n".join(found))


class Comparison(unittest.TestCase):
    """The comparison names what differs: the package against a copy with one
    entry's date, another's bytes and a folder file's permissions changed."""

    def test_names_each_difference(self):
        work = ARGS.work.resolve() / "altered"
        if work.exists():
            shutil.rmtree(work)
        shutil.copytree(ARGS.package.resolve() / FOLDER, work / FOLDER, symlinks=True)
        with zipfile.ZipFile(ARGS.package / ARCHIVE) as z, \
                zipfile.ZipFile(work / ARCHIVE, "w") as out:
            names = z.namelist()
            size = z.getinfo(names[1]).file_size
            for i, info in enumerate(z.infolist()):
                data = z.read(info)
                if i == 0:
                    info.date_time = (2001, 2, 3, 4, 5, 6)
                if i == 1:
                    data = data[:-1] + bytes([data[-1] ^ 1])
                out.writestr(info, data)
        os.chmod(work / FOLDER / names[2], 0o600)
        self.assertEqual(zip_differences(ARGS.package / ARCHIVE, work / ARCHIVE), [
            f"{names[0]}: date_time (2000, 1, 1, 0, 0, 0) / (2001, 2, 3, 4, 5, 6)",
            f"{names[1]}: contents differ from offset {size - 1:#x} (sizes {size} / {size})"])
        self.assertEqual(folder_differences(ARGS.package / FOLDER, work / FOLDER),
                         [f"{names[2]}: mode 100644 / 100600"])


if __name__ == "__main__":
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--source", type=Path, required=True)
    ap.add_argument("--package", type=Path, required=True)
    ap.add_argument("--work", type=Path, required=True)
    ARGS, rest = ap.parse_known_args()
    unittest.main(verbosity=2, argv=[sys.argv[0], *rest])
