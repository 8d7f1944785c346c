#!/usr/bin/python3
"""Whole-process time of loading and starting a DLL under Wine: the loader
program with the module, against the loader with an empty DLL, alternated
run by run. A persistent wineserver is kept for the runs and stopped after.

Usage: wine_load.py WINEPREFIX LOADER.exe MODULE.dll EMPTY.dll [RUNS]"""
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

WINE = "/usr/lib/wine/wine64"
WINESERVER = "/usr/lib/wine/wineserver64"


def main(argv):
    prefix, loader, module, empty = argv[1:5]
    runs = int(argv[5]) if len(argv) > 5 else 30
    env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all",
               WINEDLLOVERRIDES="mscoree,mshtml=")
    if not os.path.isdir(os.path.join(prefix, "drive_c")):
        subprocess.run([WINE, "wineboot", "--init"], env=env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    server = subprocess.Popen([WINESERVER, "-f", "-p"], env=env)
    try:
        times = {"module": [], "empty": []}
        # Warm-up, and proof that the module really started: it registers 7 classes.
        # Output goes to a file: Wine's service processes keep inherited pipes open.
        for dll, expected in ((module, "registered 7"), (empty, "registered 0")):
            with tempfile.TemporaryFile(mode="w+") as f:
                subprocess.run([WINE, loader, dll], env=env, check=True, stdout=f)
                f.seek(0)
                out = f.read()
            if expected not in out:
                sys.exit(f"{dll}: expected {expected!r}, got {out!r}")
        for _ in range(runs):
            for name, dll in (("module", module), ("empty", empty)):
                start = time.perf_counter_ns()
                subprocess.run([WINE, loader, dll], env=env, check=True,
                               stdout=subprocess.DEVNULL)
                times[name].append((time.perf_counter_ns() - start) / 1e6)
    finally:
        subprocess.run([WINESERVER, "-k"], env=env)
        server.wait()
    result = {name: {"median_ms": statistics.median(t), "mean_ms": statistics.mean(t),
                     "stdev_ms": statistics.stdev(t), "min_ms": min(t), "runs": len(t)}
              for name, t in times.items()}
    result["ratio_median"] = result["module"]["median_ms"] / result["empty"]["median_ms"]
    result["ratio_min"] = result["module"]["min_ms"] / result["empty"]["min_ms"]
    print(json.dumps(result, indent=2))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
