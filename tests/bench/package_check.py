#!/usr/bin/python3
"""The package check's wall time against what it cannot go below.

Every target's plugin-host is laid out beside the native one (as a CI installs
them; no build tree's Wine prefix in reach), HOME and XDG_CACHE_HOME fresh.
Measured, each the median of its repetitions:
  warm   the package check with the cache's Wine prefixes made;
  single each module of the package alone (a Build Resources folder holding it
         only), checked the same way: the slowest is what a check of the whole
         package, its modules run at once, cannot go below;
  cold   the package check with an empty cache (its prefixes made in the run);
  prefix each Wine prefix's making: a module of its kind checked alone with an
         empty cache, less the same check with the prefix made.
Goals: warm <= 1.3 x the slowest single module; cold <= 1.3 x (the slowest
prefix's making + the slowest single module).

Usage: package_check.py PACKAGE WINE_ARM64_SYSROOT TARGET=PLUGIN_HOST... [--reps N]"""
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import zipfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent.parent / "packaging"))
import targets  # noqa: E402


def lay_out(d, hosts, sysroot):
    native = next(r["name"] for r in targets.ROWS if r["preset"] == "native")
    for target, host in hosts.items():
        row = targets.named(target)
        name = "plugin-host" if target == native else \
            "plugin-host-" + target + (".exe" if row["format"] == "pe" else "")
        shutil.copy2(host, d / name)
    os.symlink(sysroot, d / "wine-arm64")
    return d / "plugin-host"


def check(host, package, env):
    """One package check's wall time, and its report."""
    start = time.monotonic()
    p = subprocess.run([str(host), str(package), "--json"], capture_output=True, env=env,
                       timeout=1800)
    took = time.monotonic() - start
    if p.returncode != 0:
        sys.exit(f"package_check: {package}: exit {p.returncode}: {p.stderr.decode()[-600:]}")
    return took, json.loads(p.stdout)


def main():
    args = sys.argv[1:]
    reps = 3
    if "--reps" in args:
        at = args.index("--reps")
        reps = int(args[at + 1])
        del args[at:at + 2]
    if len(args) < 3:
        sys.exit(__doc__)
    package, sysroot = Path(args[0]), args[1]
    hosts = dict(a.split("=", 1) for a in args[2:])
    with tempfile.TemporaryDirectory(prefix="bench-package-") as d:
        d = Path(d)
        (d / "hosts").mkdir()
        host = lay_out(d / "hosts", hosts, sysroot)
        cache = d / "cache"
        env = dict(os.environ, HOME=str(d / "home"), XDG_CACHE_HOME=str(cache))
        env.pop("WINEPREFIX", None)

        def cold(what):
            shutil.rmtree(cache, ignore_errors=True)
            return check(host, what, env)[0]

        # One module file per target (a WinUI copy is the same file again).
        with zipfile.ZipFile(package) as z:
            report = check(host, package, env)[1]  # makes the prefixes, for the warm runs
            singles = {}
            for e in report["entries"]:
                if e["target"] in singles or e["target"] is None:
                    continue
                one = d / "single" / e["target"] / "Build Resources" / e["folder"]
                one.mkdir(parents=True)
                member = next(n for n in z.namelist() if n.endswith(e["path"]))
                (one / e["file"]).write_bytes(z.read(member))
                singles[e["target"]] = one.parent
        warm = statistics.median(check(host, package, env)[0] for _ in range(reps))
        single = {t: statistics.median(check(host, f, env)[0] for _ in range(reps))
                  for t, f in singles.items()}
        slowest = max(single, key=single.get)
        # Each Wine kind's prefix: its slowest module alone, cold less warm.
        kinds = {}
        for t in single:
            row = targets.named(t)
            if row["format"] == "pe":
                kind = row["runner"]["kind"]
                if kind not in kinds or single[t] > single[kinds[kind]]:
                    kinds[kind] = t
        prefix = {}
        for kind, t in kinds.items():
            prefix[kind] = statistics.median(cold(singles[t]) for _ in range(max(1, reps - 1))) - single[t]
        colds = [cold(package) for _ in range(max(1, reps - 1))]
        cold_full = statistics.median(colds)
        slowest_prefix = max(prefix.values()) if prefix else 0.0
    print("| What | Wall time |")
    print("|---|---|")
    for t, s in single.items():
        print(f"| {t} module alone (warm) | {s:.2f} s |")
    for kind, s in prefix.items():
        print(f"| making the {kind} prefix | {s:.2f} s |")
    print(f"| package check, warm | {warm:.2f} s |")
    print(f"| package check, cold | {cold_full:.2f} s |")
    print()
    warm_ratio = warm / single[slowest]
    cold_ratio = cold_full / (slowest_prefix + single[slowest])
    print(f"warm: {warm:.2f} s / slowest module ({slowest}) {single[slowest]:.2f} s = "
          f"{warm_ratio:.2f}x (goal 1.30x)")
    print(f"cold: {cold_full:.2f} s / (slowest prefix {slowest_prefix:.2f} s + slowest module "
          f"{single[slowest]:.2f} s) = {cold_ratio:.2f}x (goal 1.30x)")


if __name__ == "__main__":
    main()
