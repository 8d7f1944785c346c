#!/usr/bin/env python3
"""The documented samples of plugin-host, checked against real runs.

usage: doc_samples.py --plugin-host P --module M --fault-module F --control-module C
                      [--package Z] DOC...

A fenced block right after `<!-- sample -->` holds commands (`$ ...` lines),
each followed by lines of its output; a block right after
`<!-- output of: COMMAND -->` holds lines of COMMAND's output. A line `...`
stands for lines left out: every run of lines between two of them must
appear, in order, as consecutive lines of the output (a run may be indented
as a whole, for a fragment of the JSON form). Only what must vary from one
build to another is normalised: the paths of the files, and the offsets of
functions in the module (with the width of the columns they sit in). A
command on the package, when none is given, is a SKIP line that says so.
The table of checks is checked against `--list-checks`, the lists of services
against `--help`.
"""
import argparse
import json
import re
import shlex
import subprocess
import sys
from pathlib import Path

failures = []
skips = []

OFFSET = re.compile(r"((?:fn#\d+ |instruction at |\"offset\": \")[+-]0x)[0-9a-f]+")


# The commit a plugin-host was built from, in --version's line.
COMMIT = re.compile(r"\(commit (?:[0-9a-f]{12}|unknown);")


def normalise(line):
    line = OFFSET.sub(r"\1...", line)
    line = COMMIT.sub("(commit ...;", line)
    return re.sub(r"(?<=\S) {2,}", "  ", line).rstrip()


def blocks(text):
    """(marker, lines) for every fenced block right after a marker comment."""
    lines = text.split("\n")
    out = []
    for i, line in enumerate(lines):
        m = re.fullmatch(r"<!-- (sample|output of: (.*)) -->", line.strip())
        if not m:
            continue
        if i + 1 >= len(lines) or not lines[i + 1].startswith("```"):
            failures.append(f"marker at line {i + 1} is not followed by a fenced block")
            continue
        end = next((k for k in range(i + 2, len(lines)) if lines[k].startswith("```")), None)
        if end is None:
            failures.append(f"block after line {i + 1} is not closed")
            continue
        out.append((i + 1, m.group(2), lines[i + 2:end]))
    return out


class Runner:
    def __init__(self, args):
        self.paths = {  # as documented -> as built
            "build/native/testhost/plugin-host": args.plugin_host,
            "plugin-host": args.plugin_host,
            "build/native/src/libCocoaPanels.so": args.module,
            "libCocoaPanels.so": args.module,
            "ph_fault_member.so": args.fault_module,
            "ph_sdk_control.so": args.control_module,
        }
        here = Path(__file__).resolve().parent
        for name in ("surface_old.json", "surface_new.json", "release_1.json", "release_2.json"):
            self.paths[f"tests/plugin_host/{name}"] = str(here / name)
        self.missing = {}  # documented file -> why this run has none
        package = "build/native/package/CocoaPanels.xojo_plugin"
        if args.package:
            self.paths[package] = args.package
        else:
            self.missing[package] = "no package in this build (it needs -DCP_PACKAGE=ON)"

    def lacks(self, command):
        """Why `command` cannot be run here, or None."""
        return next((why for w in shlex.split(command) if (why := self.missing.get(w))), None)

    def run(self, command):
        words = shlex.split(command)
        real = [self.paths.get(w, w) for w in words]
        p = subprocess.run(real, capture_output=True, timeout=300)
        out = p.stdout.decode("utf-8", "replace")
        for doc, built in self.paths.items():
            if doc in words and built != doc:
                out = out.replace(built, doc)
        return [normalise(l) for l in out.split("\n")]


def find_run(run, output, start):
    """The index after `run` in output[start:], which it must match as
    consecutive lines with one common indent; None when it does not."""
    if not run:
        return start
    first = run[0]
    for i in range(start, len(output) - len(run) + 1):
        line = output[i]
        if not line.endswith(first) or line[: len(line) - len(first)].strip():
            continue
        indent = line[: len(line) - len(first)]
        if all(output[i + k] == normalise(indent + run[k]) for k in range(len(run))):
            return i + len(run)
    return None


def check_output(where, command, expected, output):
    runs, current = [], []
    for line in expected:
        if line.strip() == "...":
            runs.append(current)
            current = []
        else:
            current.append(normalise(line))
    runs.append(current)
    at = 0
    for run in runs:
        found = find_run(run, output, at)
        if found is None:
            failures.append(f"{where}: the output of `{command}` does not hold, in this order:\n  "
                            + "\n  ".join(run))
            return
        at = found


def check_doc(path, runner):
    """Checks every sample of the document; the number of commands checked."""
    text = Path(path).read_text("utf-8")
    count = 0

    def checked(where, command, expected):
        nonlocal count
        why = runner.lacks(command)
        if why:
            skips.append(f"{where}: `{command}`: {why}")
            return
        count += 1
        check_output(where, command, expected, runner.run(command))

    for line_no, command, body in blocks(text):
        where = f"{path}:{line_no}"
        if command is not None:
            checked(where, command, body)
            continue
        commands = [k for k, l in enumerate(body) if l.startswith("$ ")]
        if not commands or commands[0] != 0:
            failures.append(f"{where}: a sample starts with a `$ ` command line")
            continue
        for n, k in enumerate(commands):
            end = commands[n + 1] if n + 1 < len(commands) else len(body)
            checked(where, body[k][2:], body[k + 1:end])
    return count


def check_services(path, plugin_host):
    """The services the document lists are the ones --help lists."""
    text = Path(path).read_text("utf-8")
    help_text = subprocess.run([plugin_host, "--help"], capture_output=True).stdout.decode()
    for doc_head, help_head in [("The host offers these services", "services offered"),
                                ("These services answer nil, zero or false",
                                 "services that answer nil")]:
        m = re.search(re.escape(doc_head) + r" \(`--help` lists them\):(.*?)\.(\s|$)", text, re.S)
        if not m:
            failures.append(f"{path}: no list under {doc_head!r}")
            continue
        documented = re.findall(r"`(\w+)`", m.group(1))
        block = help_text.split(help_head)[1].split("\n", 2)[2].split("\n\n")[0]
        offered = [w.strip(",") for w in block.split()]
        if documented != offered:
            failures.append(f"{path}: {doc_head!r} documents {documented}, --help lists {offered}")


def check_checks(docs, plugin_host):
    """The table under a document's `## Checks` heading holds the rows that
    `--list-checks --json` lists, in order, word for word."""
    p = subprocess.run([plugin_host, "--list-checks", "--json"], capture_output=True)
    listed = [(c["name"], c["scope"], "on" if c["default"] else "off", c["status"],
               c["description"]) for c in json.loads(p.stdout)]
    tables = 0
    for path in docs:
        text = Path(path).read_text("utf-8")
        m = re.search(r"^## Checks\n(.*?)(?=^## )", text, re.S | re.M)
        if not m:
            continue
        tables += 1
        rows = [[cell.strip() for cell in line.strip().strip("|").split("|")]
                for line in m.group(1).split("\n") if line.startswith("| `")]
        documented = [(r[0].strip("`"), *r[1:]) for r in rows]
        if documented != listed:
            failures.append(f"{path}: the table of checks is {documented}, "
                            f"--list-checks lists {listed}")
    if tables == 0:
        failures.append("no document has a table of checks under `## Checks`")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--plugin-host", required=True)
    p.add_argument("--module", required=True)
    p.add_argument("--fault-module", required=True)
    p.add_argument("--control-module", required=True)
    p.add_argument("--services-doc", required=True)
    p.add_argument("--package", help="the built package, for the samples of package mode")
    p.add_argument("docs", nargs="+")
    args = p.parse_args()
    runner = Runner(args)
    for doc in args.docs:
        if check_doc(doc, runner) == 0:
            failures.append(f"{doc}: no checked sample")
    check_services(args.services_doc, args.plugin_host)
    check_checks(args.docs, args.plugin_host)
    for s in skips:
        print("SKIP:", s)
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
