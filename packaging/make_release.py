#!/usr/bin/python3
"""Lays out plugin-host's release archive, plugin-host-VERSION-linux-x86-64.tar.gz:
one folder plugin-host-VERSION/ holding

  bin/plugin-host                      the Linux x86-64 plugin-host
  lib/plugin-host/TARGET/plugin-host   every other target's (.exe on Windows),
                                       where bin/plugin-host looks first
  README.md, LICENSE, CHANGELOG.md     the archive's own README, the licence
  doc/plugin-host.md, doc/ci.md        and the changes; the manual
  doc/ci/                              the CI files: the script of a CI job's
                                       steps, a GitHub Actions workflow and a
                                       GitLab CI job that run it

Each host is its build tree's stripped testhost/release/plugin-host, given
as --host PRESET=PATH for the preset of every row of targets.json. The same
files give the same bytes wherever, by whom and when the archive is made:
entries in name order, owned by 0:0 with no user names, fixed permissions,
every date the commit's time, and a gzip header with no name or date."""
import argparse
import gzip
import io
import sys
import tarfile
from pathlib import Path

import targets

REPO = Path(__file__).resolve().parent.parent
DOCS = {"README.md": "packaging/release-README.md", "LICENSE": "LICENSE",
        "CHANGELOG.md": "CHANGELOG.md", "doc/plugin-host.md": "docs/plugin-host.md",
        "doc/ci.md": "docs/ci.md", "doc/ci/plugin-host-ci.sh": "packaging/ci/plugin-host-ci.sh",
        "doc/ci/github-actions.yml": "packaging/ci/github-actions.yml",
        "doc/ci/gitlab-ci.yml": "packaging/ci/gitlab-ci.yml"}


def host_entries(hosts):
    """(name in the archive, file) of every target's plugin-host, from
    {preset: file}."""
    out = []
    for row in targets.ROWS:
        exe = "plugin-host.exe" if row["format"] == "pe" else "plugin-host"
        name = "bin/plugin-host" if row["preset"] == targets.PACKAGER \
            else f"lib/plugin-host/{row['name']}/{exe}"
        out.append((name, hosts[row["preset"]]))
    return out


def archive_name(version):
    return f"plugin-host-{version}-linux-x86-64.tar.gz"


def write(path, top, files, mtime):
    """The archive of `files` [(name, source, executable)] under `top`/."""
    raw = io.BytesIO()
    with tarfile.open(fileobj=raw, mode="w", format=tarfile.USTAR_FORMAT) as tar:
        folders = sorted({top} | {f"{top}/{p}" for name, _, _ in files
                                  for p in map(str, Path(name).parents) if p != "."})
        entries = [(f, None, True) for f in folders] + \
                  [(f"{top}/{name}", source, executable) for name, source, executable in files]
        for name, source, executable in sorted(entries, key=lambda e: e[0]):
            info = tarfile.TarInfo(name)
            info.mtime = mtime
            info.uid = info.gid = 0
            info.uname = info.gname = ""
            if source is None:
                info.type = tarfile.DIRTYPE
                info.mode = 0o755
                tar.addfile(info)
                continue
            data = source.read_bytes()
            info.size = len(data)
            info.mode = 0o755 if executable else 0o644
            tar.addfile(info, io.BytesIO(data))
    with open(path, "wb") as out, \
            gzip.GzipFile(filename="", mode="wb", fileobj=out, mtime=0, compresslevel=9) as z:
        z.write(raw.getvalue())


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--host", action="append", default=[], metavar="PRESET=PATH",
                    help="the released plugin-host built by the preset PRESET")
    ap.add_argument("--time", type=int, required=True, help="every entry's date (the commit's)")
    ap.add_argument("--out", type=Path, required=True, help="the folder to write the archive in")
    args = ap.parse_args()

    version = (REPO / "testhost" / "VERSION").read_text("utf-8").split()[0]
    hosts = {}
    for h in args.host:
        preset, _, path = h.partition("=")
        hosts[preset] = Path(path)
    missing = sorted({r["preset"] for r in targets.ROWS} - hosts.keys())
    if missing:
        sys.exit(f"make_release: no --host for {', '.join(missing)}")
    files = [(name, source, True) for name, source in host_entries(hosts)]
    files += [(name, REPO / source, False) for name, source in DOCS.items()]
    for _, source, _ in files:
        if not source.is_file():
            sys.exit(f"make_release: missing {source} (tools/build builds every target first)")
    args.out.mkdir(parents=True, exist_ok=True)
    path = args.out / archive_name(version)
    write(path, f"plugin-host-{version}", files, args.time)
    print(f"make_release: {path}")


if __name__ == "__main__":
    main()
