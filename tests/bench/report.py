#!/usr/bin/python3
"""Summarises one run of tools/bench as a Markdown report: every figure with
the ratio it is judged by, and the machine it was measured on.

Usage: report.py RESULTS_DIR"""
import glob
import json
import os
import platform
import re
import subprocess
import sys


def medians(path):
    """run_name -> median aggregate of a Google Benchmark JSON file."""
    with open(path) as f:
        data = json.load(f)
    out = {}
    for b in data["benchmarks"]:
        if b.get("aggregate_name", "median") == "median":
            out[b.get("run_name", b["name"])] = b
    return out


def ns(b):
    scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b["time_unit"]]
    return b["real_time"] * scale


def machine():
    model = "unknown"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    cxx = subprocess.run(["g++", "--version"], capture_output=True, text=True).stdout
    return [f"- CPU: {model}, nproc {os.cpu_count()}",
            f"- Kernel: {platform.release()}; compiler: {cxx.splitlines()[0]}"]


def startup(r, lines):
    s = medians(os.path.join(r, "startup.json"))
    base = ns(s["BM_BaselineLoop"])
    minimal = ns(s["BM_StartUpMinimalHost"])
    old = ns(s["BM_StartUpMinimalHostOld"])
    fake = ns(s["BM_StartUpFakeHost"]) - ns(s["BM_FakeHostOnly"])
    lines += ["## Start-up, timed (bench_startup)", "",
              "| Measurement | Time (median) | vs baseline loop |", "|---|---:|---:|",
              f"| baseline loop (flags visits + 7 registrations) | {base:.0f} ns | 1.00x |",
              f"| start-up, minimal host (2024.01) | {minimal:.0f} ns | {minimal / base:.2f}x |",
              f"| start-up, minimal host (2010.0) | {old:.0f} ns | {old / base:.2f}x |",
              f"| start-up, fake host (less its construction) | {fake:.0f} ns | "
              f"{fake / base:.2f}x |",
              f"| ResetModuleState alone (inside the start-up loops) | "
              f"{ns(s['BM_ResetModuleState']):.1f} ns | |", ""]


def callgrind_counts(d):
    """(startup Ir, baseline Ir, Ir spent in the minimal host during start-up)."""
    parts = {}
    for path in glob.glob(os.path.join(d, "callgrind.out.*")):
        with open(path) as f:
            text = f.read()
        m = re.search(r"^desc: Trigger: Client Request: (\w+)$", text, re.M)
        total = re.search(r"^summary: (\d+)$", text, re.M)
        if m and total:
            parts[m.group(1)] = (path, int(total.group(1)))
    ann = subprocess.run(["callgrind_annotate", "--inclusive=yes", "--threshold=100",
                          parts["startup"][0]], capture_output=True, text=True).stdout
    host = 0
    for line in ann.splitlines():
        m = re.match(r"^\s*([\d,]+) \([^)]*\)\s+\S*?:minimalhost::(.*) \[",
                     line)
        if m:
            host += int(m.group(1).replace(",", ""))  # the host's functions never nest
    return parts["startup"][1], parts["baseline"][1], host


def instructions(r, lines):
    lines += ["## Start-up, instructions (callgrind: bench_startup_count, libCocoaPanels.so)",
              "", "| Module build | Host version | Start-up Ir | of which in the host | "
              "Module's own Ir | Baseline Ir | Ratio (all) | Ratio (module's own) |",
              "|---|---|---:|---:|---:|---:|---:|---:|"]
    for d in sorted(glob.glob(os.path.join(r, "callgrind-*"))):
        _, build, version = os.path.basename(d).split("-", 2)
        total, base, host = callgrind_counts(d)
        own = total - host
        lines.append(f"| {build} | {version} | {total} | {host} | {own} | {base} | "
                     f"{total / base:.2f}x | {own / base:.2f}x |")
    lines.append("")


def members(r, lines):
    m = medians(os.path.join(r, "members.json"))
    empty = ns(m["BM_Empty"])
    nothing = ns(m["BM_stubNothing"])
    lines += ["## Member calls through a volatile function pointer (bench_members)", "",
              "| Member | Time (median) | vs empty function |", "|---|---:|---:|",
              f"| empty function | {empty:.2f} ns | 1.00x |"]
    for name, b in sorted(m.items()):
        if name.startswith(("BM_stub", "BM_constructor")):
            lines.append(f"| {name[3:]} | {ns(b):.2f} ns | {ns(b) / empty:.2f}x |")
    lines += ["", "The observer's shared Enabled (a relaxed atomic byte) against the same "
              "getter and setter over a plain byte:", "",
              "| Accessor | Time (median) | plain byte | ratio |", "|---|---:|---:|---:|"]
    for which in ("Get", "Set"):
        mine, plain = ns(m[f"BM_Enabled{which}"]), ns(m[f"BM_PlainByte{which}"])
        lines.append(f"| Enabled {which.lower()}ter | {mine:.2f} ns | {plain:.2f} ns | "
                     f"{mine / plain:.2f}x |")
    lines += ["", "Trace points with the switch off (the color panel's own functions), "
              "against stubNothing, the same call without a trace point:", "",
              "| Function | Time (median) | vs stubNothing |", "|---|---:|---:|"]
    names = ["class constructor", "class destructor", "SetColor(4 singles)", "ColorValue (set)"]
    for name, b in sorted(m.items()):
        if name.startswith("BM_TraceOff"):
            which = names[int(name.rsplit(":", 1)[1])]
            lines.append(f"| {which} | {ns(b):.2f} ns | {ns(b) / nothing:.2f}x |")
    lines.append("")


def utf32(r, lines):
    u = medians(os.path.join(r, "utf32.json"))
    rows = {}
    for name, b in u.items():
        m = re.match(r"BM_(\w+)/supplementary:(\d)/count:(\d+)", name)
        if m:
            rows.setdefault((int(m.group(2)), int(m.group(3))), {})[m.group(1)] = \
                b["bytes_per_second"] / 1e9
    lines += ["## UTF-32 to UTF-16 (bench_utf32), throughput in GB/s of UTF-32 input", "",
              "| Text | Code points | Utf32ToUtf16 | ICU | memcpy of output | "
              "REALBuildUnicodeString | Utf32ToUtf16 / ICU | Build / ICU | "
              "Utf32ToUtf16 / memcpy |",
              "|---|---:|---:|---:|---:|---:|---:|---:|---:|"]
    for (kind, count), t in sorted(rows.items()):
        text = "half supplementary" if kind else "BMP only"
        lines.append(
            f"| {text} | {count} | {t['Utf32ToUtf16']:.2f} | {t['Icu']:.2f} | "
            f"{t['MemcpyOutput']:.1f} | {t['BuildUnicodeStringUtf32']:.2f} | "
            f"{t['Utf32ToUtf16'] / t['Icu']:.2f}x | "
            f"{t['BuildUnicodeStringUtf32'] / t['Icu']:.2f}x | "
            f"{t['Utf32ToUtf16'] / t['MemcpyOutput']:.3f}x |")
    lines.append("")


def wine(r, lines):
    path = os.path.join(r, "wine.json")
    if not os.path.exists(path):
        return
    with open(path) as f:
        w = json.load(f)
    lines += ["## Load and start-up under Wine (bench_loader.exe, whole process)", "",
              "| DLL | Median | Mean ± stdev | Min | Runs |", "|---|---:|---:|---:|---:|"]
    for name in ("module", "empty"):
        t = w[name]
        lines.append(f"| {'CocoaPanels.dll' if name == 'module' else 'EmptyModule.dll'} | "
                     f"{t['median_ms']:.1f} ms | {t['mean_ms']:.1f} ± {t['stdev_ms']:.1f} ms | "
                     f"{t['min_ms']:.1f} ms | {t['runs']} |")
    lines += ["", f"Ratio module / empty: {w['ratio_median']:.3f} (medians), "
              f"{w['ratio_min']:.3f} (minima).", ""]


def main(argv):
    r = argv[1]
    lines = ["# Benchmark results", ""] + machine() + [""]
    for part in (startup, instructions, members, utf32, wine):
        part(r, lines)
    print("\n".join(lines))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
