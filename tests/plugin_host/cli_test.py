#!/usr/bin/env python3
"""One command-line case of plugin-host, run on the fixture modules.

usage: cli_test.py CASE --fixture F --broken B --noentry N --text-file T --target TARGET
                   [--module NAME=PATH ...] -- COMMAND...
       cli_test.py --list   (the cases: every case_ function, in the order written)
COMMAND is plugin-host, with the emulator in front of it for the Windows build.
TARGET is its target's row in packaging/targets.json. The expected values
follow from fixture_module.cpp and the command's options. A check that cannot
be made on this target or machine is a SKIP line that says why.
"""
import argparse
import json
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent.parent / "packaging"))
import targets  # noqa: E402

failures = []
skips = []
last_run = None  # the last run of plugin-host, said beside a failure that follows it


def note_run(command, rc, out, err):
    global last_run
    last_run = (command, rc, out, err)


def said_of(out):
    """What a run printed, in short: of a JSON report, a package's entries with
    their findings and details or a module's findings and fault; else its end."""
    try:
        j = json.loads(out)
    except ValueError:
        return f"{out[-1500:]!r}"
    if not isinstance(j, dict):
        return repr(j)[:300]
    if "entries" in j:
        rows = [{k: e.get(k) for k in ("folder", "target", "findings", "detail", "faults",
                                         "problems", "differences")} for e in j["entries"]]
        return repr({"layout": j.get("layout"), "notes": j.get("notes"),
                     "surfacesSame": j.get("surfacesSame"), "entries": rows})[:3000]
    return repr({k: j.get(k) for k in ("findings", "fault", "memberFaults")})[:3000]


def check(cond, what):
    if not cond:
        if last_run:
            command, rc, out, err = last_run
            what += (f"\n    the last run: {' '.join(map(str, command[-6:]))}: exit {rc}"
                     f"\n    its output: {said_of(out)}\n    its stderr (end): {err[-600:]!r}")
        failures.append(what)
    return cond


def skip(what, why):
    """A check left out here, and the reason, printed with the case's result."""
    skips.append(f"{what}: {why}")


# A host word with every bit set, by pointer size.


def run(args, *extra, cwd=None):
    p = subprocess.run(args.command + list(extra), capture_output=True, timeout=300, cwd=cwd)
    out = p.stdout.decode("utf-8", "replace").replace("\r\n", "\n")
    err = p.stderr.decode("utf-8", "replace").replace("\r\n", "\n")
    note_run(args.command + list(extra), p.returncode, out, err)
    return p.returncode, out, err


def usage_error(args, extra, mention=None, cwd=None):
    rc, out, err = run(args, *extra, cwd=cwd)
    lines = [l for l in err.split("\n") if l.strip()]
    check(rc == 2, f"{extra}: exit code {rc}, want 2")
    check(out == "", f"{extra}: stdout not empty: {out[:200]!r}")
    check(len(lines) == 1, f"{extra}: want one line on stderr, got {lines!r}")
    check(bool(lines) and lines[0].startswith("plugin-host: "), f"{extra}: stderr {lines!r}")
    if mention:
        check(mention in err, f"{extra}: stderr does not mention {mention!r}: {err!r}")


def report(args, *extra, want_rc=0):
    rc, out, err = run(args, *extra, "--json")
    check(rc == want_rc, f"{extra}: exit code {rc}, want {want_rc}; stderr {err[:300]!r}")
    try:
        return json.loads(out)
    except ValueError as e:
        check(False, f"{extra}: output is not JSON ({e}): {out[:300]!r}")
        raise SystemExit(finish())


def finish():
    for s in skips:
        print("SKIP:", s)
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


# --- The command's own input -----------------------------------------------------

# The fifteen services of the host, in the order of its table.
OFFERED = ["PluginRegisterClass", "REALBuildString", "REALBuildStringWithEncoding",
           "REALSetStringEncoding", "REALConvertString", "REALUnlockString", "REALLockObject",
           "REALUnlockObject", "PluginNewInstance", "REALSetPropValueString",
           "REALSetPropValueInteger", "RuntimeRaiseException",
           "RuntimeArrayCreateSingleDimBoundedArray", "REALGetRBVersion", "RegisterPluginVersion"]
# The plug-in glue's non-GUI core, by the names it looks them up under: every
# registration service, strings and texts, objects, property values of every
# type, arrays and the runtime queries.
CORE = OFFERED + [
    "PluginRegisterModule", "PluginRegisterControl", "PluginRegisterMobileControl",
    "PluginRegisterClassExtension", "PluginRegisterInterface", "PluginRegisterMethod",
    "PluginRegisterEnum", "PluginRegisterStructure", "PluginRegisterDBEngine",
    "PluginRegisterDBCursor", "PluginRegisterDBTable",
    "REALLockString", "REALGetStringEncoding", "PluginGetStringData", "PluginDisposeStringData",
    "StringGetCString", "RuntimeStringCompare", "RuntimeAddString",
    "PluginBuildText", "PluginLockText", "PluginUnlockText", "PluginCompareText",
    "PluginConcatenateText", "PluginGetTextData", "PluginDisposeTextData",
    "PluginNewInstanceOfClass", "RuntimeObjectIsa", "PluginGetPluginData", "GetEventInstance",
    "REALinRuntime", "REALInDebugMode", "IsXojoMainThread", "RuntimeUBound"] + [
    f"REALGetPropValue{t}" for t in ["String", "Integer", "Int64", "UInt8", "UInt32", "Double",
                                     "Single", "Bool", "Color", "Currency", "Object"]] + [
    f"REALSetPropValue{t}" for t in ["Int64", "UInt32", "Double", "Single", "Boolean", "Color",
                                     "Currency", "Object"]] + [
    f"Plugin{t}Array{op}Proc" for t in ["Integer", "Double", "String", "Object", "Boolean"]
    for op in ["Get", "Set", "Insert"]]
# Services that need a window, graphics, a picture, a file or a database.
NEUTRAL = ["REALGetControlGraphics", "REALGetWindowHandle", "newPicture", "FolderItemFromPath",
           "REALGetDBHost"]


def help_lists(out):
    """The two lists of --help: the services offered, and those that answer nil."""
    def names(head):
        block = out.split(head)[1].split("\n", 2)[2].split("\n\n")[0]
        return [w.strip(",") for w in block.split()]
    return names("services offered"), names("services that answer nil")


def case_no_arguments(a):
    usage_error(a, [], "module")


def case_missing_file(a):
    usage_error(a, ["/nonexistent/dir/module.so"], "/nonexistent/dir/module.so")


def case_not_a_module(a):
    usage_error(a, [a.text_file])


def case_no_entry_point(a):
    usage_error(a, [a.noentry], "REALPluginMain")


def case_load_failures(a):
    # What is wrong is said in words, about the path as given.
    import struct
    with tempfile.TemporaryDirectory() as d:
        usage_error(a, [d], "is a directory, not a module file")
        usage_error(a, [a.text_file], "is not a module: neither an ELF shared object nor")
        data = bytearray(Path(a.fixture).read_bytes())
        # The fixture as if built for another architecture: arm64, or x86-64 on arm64.
        name, elf_machine, pe_machine = ("x86-64", 62, 0x8664) if a.target.endswith("arm64") \
            else ("arm64", 183, 0xAA64)
        other = Path(d) / (name + Path(a.fixture).suffix)
        if data[:4] == b"\x7fELF":
            struct.pack_into("<H", data, 0x12, elf_machine)
        else:
            pe, = struct.unpack_from("<I", data, 0x3C)
            struct.pack_into("<H", data, pe + 4, pe_machine)
        other.write_bytes(bytes(data))
        # Worded as docs/TARGETS.md shows it, in target names.
        other_target = ("linux-" if data[:4] == b"\x7fELF" else "windows-") + name
        usage_error(a, [str(other)],
                    f"{other} is a {other_target} module; this plugin-host loads {a.target} modules")
        # A module of the other system: a bare header of each kind.
        elf = b"\x7fELF\x02\x01\x01" + bytes(9) + struct.pack("<HH", 3, 62) + bytes(44)
        pe = b"MZ" + bytes(0x3A) + struct.pack("<I", 0x40) + b"PE\0\0" + struct.pack("<H", 0x8664)
        for name, header, word in [("elf.so", elf, "an ELF shared object"),
                                   ("pe.dll", pe + bytes(64), "a Windows DLL")]:
            path = Path(d) / name
            path.write_bytes(header)
            rc, out, err = run(a, str(path))
            check(rc == 2 and str(path) in err, f"{name}: {rc} {err!r}")
            native = (data[:4] == b"\x7fELF") == (name == "elf.so")
            if not native:
                check(word in err and "this plugin-host loads" in err, f"{name}: {err!r}")
        # An arm64 Windows DLL: only the windows-arm64 plugin-host.exe loads it,
        # and no other is suggested.
        arm64 = Path(d) / "arm64.dll"
        arm64.write_bytes(b"MZ" + bytes(0x3A) + struct.pack("<I", 0x40) + b"PE\0\0" +
                          struct.pack("<H", 0xAA64) + bytes(64))
        rc, _, err = run(a, str(arm64))
        if a.target != "windows-arm64":
            check(rc == 2 and f"{arm64} is a windows-arm64 module" in err, f"arm64 DLL: {err!r}")
            check("use plugin-host.exe" not in err and "windows-x86-64 plugin-host.exe" not in err,
                  f"arm64 DLL: suggests a plugin-host that cannot load it: {err!r}")
            if a.target.startswith("linux-"):
                check("use the windows-arm64 plugin-host.exe" in err, f"arm64 DLL: {err!r}")
        else:
            # Its own target's header: past the target check, refused by the
            # loader as the bare header it is, in one line.
            usage_error(a, [str(arm64)], f"cannot load {arm64}: ")
            check("this plugin-host loads" not in err, f"arm64 DLL, refused as another's: {err!r}")
        # Run from an empty directory, so that the system finds the library nowhere.
        usage_error(a, [a.modules["ph_needs_dependency"]], "a dependency is missing: ", cwd=d)
        _, _, err = run(a, a.modules["ph_needs_dependency"], cwd=d)
        check("ph_dependency" in err and "fakehost-" not in err, f"names the dependency: {err!r}")


def case_unknown_option(a):
    usage_error(a, [a.fixture, "--frobnicate"], "--frobnicate")
    usage_error(a, [a.fixture, "--json=yes"], "--json")


def case_bad_version(a):
    for v in ["20x4", "", "-1", "nan", "inf", "2024.01.5"]:
        usage_error(a, [a.fixture, "--host-version", v], "version")
    usage_error(a, [a.fixture, "--host-version=abc"], "version")


def case_missing_value(a):
    usage_error(a, [a.fixture, "--withhold"], "--withhold")
    usage_error(a, [a.fixture, "--host-version"], "--host-version")


def case_bad_withhold(a):
    usage_error(a, [a.fixture, "--withhold", "NoSuchService"], "NoSuchService")
    # The message names every service it knows.
    _, _, err = run(a, a.fixture, "--withhold", "NoSuchService")
    for name in OFFERED:
        check(name in err, f"--withhold of an unknown name does not list {name}: {err!r}")
    for n in ["0", "-2", "x", ""]:
        usage_error(a, [a.fixture, "--withhold", "PluginRegisterClass:" + n], "--withhold")


def case_version_conflict(a):
    usage_error(a, [a.fixture, "--no-version", "--host-version", "2020"], "--no-version")
    usage_error(a, [a.fixture, "--json", "--html"], "--html")
    usage_error(a, [a.fixture, "--output"], "--output")
    usage_error(a, [a.fixture, "--output="], "--output")


def case_help(a):
    rc, out, err = run(a, "--help")
    check(rc == 0, f"--help: exit code {rc}")
    check(err == "", f"--help: stderr {err!r}")
    options = ["--host-version", "--no-version", "--null-lookup", "--withhold", "--exercise",
               "--only", "--skip", "--time-limit", "--json", "--html", "--output", "--help"]
    for opt in options + ["SERVICE[:N]", "FILE"]:
        check(opt in out, f"--help does not document {opt}")
    examples = [l.strip()[2:] for l in out.split("\n") if l.strip().startswith("$ plugin-host ")]
    for opt in options:
        check(any(opt in e.split() for e in examples), f"--help has no example of {opt}")
    check(all(len(l) <= 80 for l in out.split("\n")), "--help fits 80 columns")
    names, neutral = help_lists(out)
    check(names[:len(OFFERED)] == OFFERED, f"--help lists the offered services: {names!r}")
    check([n for n in CORE if n not in names] == [], "--help offers the core services")
    check([n for n in NEUTRAL if n not in neutral] == [], "--help lists the neutral services")
    check(len(set(names + neutral)) == len(names + neutral), "each service listed once")
    check("3 the\nmodule faulted" in out, "--help gives the fault exit code")


# --- The surface -----------------------------------------------------------------

def find(items, key, value):
    hits = [i for i in items if i.get(key) == value]
    check(len(hits) == 1, f"want one entry with {key}={value!r}, got {len(hits)}")
    return hits[0] if hits else {}


def case_surface_json(a):
    j = report(a, a.fixture)
    check(j["schema"] == 6, "schema 6")
    check(j["findings"] == [], f"findings {j['findings']!r}")
    check(j["module"] == a.fixture, f"module {j['module']!r}")
    check(j["hostVersion"] == 2024.01, f"hostVersion {j['hostVersion']!r}")
    check(j["target"] == a.target, f"target {j['target']!r}, want {a.target!r}")
    pointer = a.row["wordBytes"]
    check(j["pointerBytes"] == pointer, f"pointerBytes {j['pointerBytes']!r}, want {pointer}")
    check(j["reportedVersion"] == 13, f"reportedVersion {j['reportedVersion']!r}")
    check(j["startupLookups"] == ["REALGetRBVersion", "RegisterPluginVersion",
                                  "PluginRegisterClass", "PluginRegisterClass"],
          f"startupLookups {j['startupLookups']!r}")
    check(j["problems"] == [], f"problems {j['problems']!r}")
    check("exercise" not in j, "no exercise without --exercise")
    check(j["references"] == {"balanced": True, "live": 0, "badReleases": 0, "report": "",
                              "explainedBy": [], "held": [], "leftOver": [],
                              "releasedTooOftenBy": []},
          f"references {j['references']!r}")
    check([c["name"] for c in j["classes"]] == ["FixtureQVX", "FixtureChildQVX"], "class order")
    c, child = j["classes"]
    # The interface's class record at version 13: 232 bytes, 116 on 32-bit targets.
    length = {8: 232, 4: 116}[j["pointerBytes"]]
    want = {"kind": "class", "superclass": None, "recordVersion": 13, "recordLength": length,
            "dataSize": 8, "flags": 0x200, "constructor": "fn#1", "destructor": "fn#1",
            "interfaces": [], "attributes": [], "eventInstances": [], "delegates": [],
            "enums": []}
    for k, v in want.items():
        check(c.get(k) == v, f"FixtureQVX {k}: {c.get(k)!r}, want {v!r}")
    counts = {"properties": 8, "methods": 10, "events": 1, "constants": 3,
              "sharedProperties": 2, "sharedMethods": 4}
    for k, n in counts.items():
        check(len(c[k]) == n, f"FixtureQVX {k}: {len(c[k])}, want {n}")
    check(isinstance(c["forSystemUse"], int), f"forSystemUse {c['forSystemUse']!r}")
    for key in ["zero4", "last", "zeroWordsZero", "nonZeroWords", "propertyCount"]:
        check(key not in c, f"FixtureQVX has no {key!r} in schema 3")
    regs = j["registrations"]
    check(regs == [{"kind": "class", "index": 0, "refused": False},
                   {"kind": "class", "index": 1, "refused": False}], f"registrations {regs!r}")
    for key in ["classExtensions", "controls", "modules", "interfaces", "globalMethods", "enums",
                "structures", "databaseEngines", "cursors", "tables"]:
        check(j.get(key) == [], f"{key} {j.get(key)!r}, want []")
    # Functions are numbered by first appearance: constructor and destructor
    # share fn#1, then the property getters and setters, then the methods.
    props = [(p["name"], p["type"], p["getter"], p["setter"]) for p in c["properties"]]
    check(props == [("Count", "Integer", "fn#2", "fn#3"), ("Ratio", "Double", "fn#4", "fn#5"),
                    ("Scale", "Single", "fn#6", "fn#7"), ("Ready", "Boolean", "fn#8", "fn#9"),
                    ("Name", "String", "fn#10", "fn#11"), ("Tint", "Color", "fn#12", "fn#13"),
                    ("Limit", "UInt32", "fn#14", "nil"), ("Handle", "Integer", "direct", "direct")],
          f"properties {props!r}")
    for p in c["properties"]:
        check(p["flags"] == 0x202 and p["parameter"] == 0 and p["attributes"] == []
              and p["group"] is None and p["editor"] == "nil" and p["enumEntries"] == [],
              f"property fields {p!r}")
    methods = [(m["declaration"].split("(")[0].split(" ")[0], m["function"], m["setter"])
               for m in c["methods"]]
    check(methods == [("Constructor", "fn#1", "nil"), ("Twice", "fn#15", "nil"),
                      ("Half", "fn#16", "nil"), ("Mix", "fn#17", "nil"),
                      ("Components", "fn#18", "nil"), ("Label", "fn#19", "nil"),
                      ("Items", "fn#20", "nil"), ("Fail", "fn#21", "nil"),
                      ("Enabled", "fn#22", "fn#23"), ("Received", "fn#24", "nil")],
          f"methods {methods!r}")
    check(c["methods"][3]["declaration"] == "Mix(a as integer, b as single, c as double, "
          "d as boolean, e as UInt32, f as color) as double", "declaration byte for byte")
    check(all(m["flags"] == 0x200 and m["attributes"] == [] for m in c["methods"]),
          "method flags")
    check([(e["declaration"], e["attributes"]) for e in c["events"]]
          == [("Changed(value as integer)", [])], f"events {c['events']!r}")
    check([k["declaration"] for k in c["constants"]] == ["kOne = 1", "kMask = &h0000ffff",
                                                         "kNeg = -1"], "constants")
    sp = c["sharedProperties"]
    check([(p["name"], p["getter"], p["setter"]) for p in sp]
          == [("Shared", "fn#25", "fn#26"), ("Switch", "fn#27", "fn#28")],
          f"shared properties {sp!r}")
    check([m["function"] for m in c["sharedMethods"]] == ["fn#29", "fn#30", "fn#31", "fn#32"],
          "shared methods")
    check(c["superclassRegistered"] is None, "no superclass, nothing to register")
    check(child["superclass"] == "FixtureQVX" and child["superclassRegistered"] is True
          and child["constructor"] == "nil",
          f"child record {child!r}")
    check([m["function"] for m in child["methods"]] == ["fn#15", "fn#33"],
          "the child's Twice shares the parent's function id")
    fns = j["functions"]
    check([f["id"] for f in fns] == [f"fn#{k}" for k in range(1, 34)], "function list")
    check(all(f["inside"] and f["offset"].startswith("+0x") for f in fns), "functions inside")
    check(len({f["offset"] for f in fns}) == len(fns), "distinct offsets")


def case_surface_text(a):
    rc, out, err = run(a, a.fixture)
    check(rc == 0, f"exit code {rc}; {err!r}")
    for s in ["class FixtureQVX\n", "class FixtureChildQVX : FixtureQVX\n", "problems none",
              "references balanced", "reported version  13", "kMask = &h0000ffff",
              "Enabled as boolean"]:
        check(s in out, f"text lacks {s!r}")
    # The method table's declaration column is aligned.
    lines = out.split("\n")
    start = lines.index("  methods")
    rows = []
    for line in lines[start + 1:]:
        if not line.startswith("    "):
            break
        rows.append(line)
    col = rows[0].find("declaration")
    check(col > 0 and len(rows) == 11, f"method table {rows!r}")
    for row in rows[1:]:
        check(row[col - 2:col] == "  " and row[col] != " ", f"misaligned row {row!r}")
    check(any("Twice(x as integer) as integer" in r and "fn#15 +0x" in r for r in rows),
          "function column shows id and offset")


def case_no_version(a):
    j = report(a, a.fixture, "--no-version")
    check(j["hostVersion"] is None, "hostVersion null")
    check(j["reportedVersion"] == 9, f"reportedVersion {j['reportedVersion']!r}")
    check("REALGetRBVersion" in j["startupLookups"], "version still looked up")
    check(all(c["recordVersion"] == 9 for c in j["classes"]), "record version 9")
    j = report(a, a.fixture, "--host-version=2013.03")
    check(j["hostVersion"] == 2013.03 and j["reportedVersion"] == 9, "2013.03 gets 9")
    j = report(a, a.fixture, "--host-version", "2013.04")
    check(j["hostVersion"] == 2013.04 and j["reportedVersion"] == 13, "2013.04 gets 13")


def case_null_lookup(a):
    j = report(a, a.fixture, "--null-lookup")
    check(j["classes"] == [] and j["startupLookups"] == [], "nothing asked, nothing registered")
    check(j["reportedVersion"] is None, "no version reported")


def case_withhold_register(a):
    # A refused registration is a problem, never an empty success.
    j = report(a, a.fixture, "--withhold", "PluginRegisterClass", want_rc=1)
    check(j["classes"] == [], "no class without PluginRegisterClass")
    check(j["startupLookups"].count("PluginRegisterClass") == 2, "asked for once per class")
    check(j["problems"] == ["PluginRegisterClass was withheld: the module could not register "
                            "its class records"], f"problems {j['problems']!r}")
    j = report(a, a.fixture, "--withhold", "RegisterPluginVersion", "--withhold",
               "REALGetRBVersion")
    check(j["reportedVersion"] is None, "no version reported")
    check([c["recordVersion"] for c in j["classes"]] == [9, 9], "old host: version 9")


def case_withhold_first_lookup(a):
    j = report(a, a.fixture, "--withhold", "PluginRegisterClass:1", want_rc=1)
    check([c["name"] for c in j["classes"]] == ["FixtureChildQVX"], "first look-up withheld")
    check(len(j["problems"]) == 1 and "PluginRegisterClass was withheld" in j["problems"][0],
          f"problems {j['problems']!r}")


# --- Exercise ----------------------------------------------------------------------

def call(calls, cls, member, kind):
    hits = [c for c in calls if (c["class"], c["member"], c["call"]) == (cls, member, kind)]
    check(len(hits) == 1, f"want one {kind} call of {cls}.{member}, got {len(hits)}")
    return hits[0] if hits else {"result": {}, "raised": None}


def case_exercise_json(a):
    j = report(a, a.fixture, "--exercise")
    check(j["problems"] == [], f"problems {j['problems']!r}")
    check(j["references"]["balanced"] is True and j["references"]["live"] == 0,
          f"references {j['references']!r}")
    calls = j["exercise"]
    F = "FixtureQVX"
    want = [
        (F, "Count", "getter", {"type": "Integer", "bits": "0x2a", "value": 42}),
        (F, "Ratio", "getter", {"type": "Double", "bits": "0x3fd0000000000000", "value": 0.25}),
        (F, "Scale", "getter", {"type": "Single", "bits": "0x3fe00000", "value": 1.75}),
        (F, "Ready", "getter", {"type": "Boolean", "value": True,
                                "bits": {8: "0xabcd00000000ff01", 4: "0xff01"}[j["pointerBytes"]]}),
        (F, "Tint", "getter", {"type": "Color", "bits": "0xff8000", "value": 0xFF8000}),
        (F, "Limit", "getter", {"type": "UInt32", "bits": "0xffffffff", "value": 0xFFFFFFFF}),
        (F, "Count", "setter", {"type": "none"}),
        (F, "Twice", "method", {"type": "Integer", "bits": "0xe", "value": 14}),
        (F, "Half", "method", {"type": "Double", "bits": "0x3fe8000000000000", "value": 0.75}),
        (F, "Mix", "method", {"type": "Double", "bits": "0x40bc620000000000", "value": 7266.0}),
        (F, "Items", "method", {"type": "Array", "bits": None,
                                "value": {"handle": "array", "elementType": 3, "upperBound": 2}}),
        (F, "Fail", "method", {"type": "none"}),
        (F, "Enabled", "method", {"type": "Boolean", "bits": "0x0", "value": False}),
        (F, "Enabled", "methodSetter", {"type": "none"}),
        (F, "Shared", "sharedGetter", {"type": "Integer", "bits": "0x63", "value": 99}),
        (F, "Shared", "sharedSetter", {"type": "none"}),
        (F, "Sum", "sharedMethod", {"type": "Integer", "bits": "0x31", "value": 49}),
        (F, "Make", "sharedMethod", {"type": "Object", "bits": "0x0", "value": None}),
        ("FixtureChildQVX", "Twice", "method", {"type": "Integer", "bits": "0xe", "value": 14}),
    ]
    for cls, member, kind, result in want:
        got = call(calls, cls, member, kind)["result"]
        if result.get("bits", "") is None:
            result = dict(result, bits=got.get("bits"))
        check(got == result, f"{cls}.{member} {kind}: {got!r}, want {result!r}")
    check(not any(c["member"] == "Handle" for c in calls), "direct fields are not called")
    check(all(c["byref"] == [] for c in calls if "Components" not in c["member"]),
          "byref empty where nothing is passed by reference")
    check(not any(c["member"] == "Limit" and c["call"] == "setter" for c in calls),
          "no setter call of a read-only property")
    for member, kind in [("Components", "method"), ("SharedComponents", "sharedMethod")]:
        c = call(calls, F, member, kind)
        check(c["result"].get("value") is True and c["byref"] == [0.5, 0.25, 0.125, 1.0],
              f"{member}: {c!r}")
        check(c.get("declaration", "").startswith(member + "(byref r as single"), "declaration")
    name = call(calls, F, "Name", "getter")["result"]
    check(name.get("type") == "String" and name.get("value", {}).get("text") == "fixture name"
          and name["value"].get("handle") == "string", f"Name: {name!r}")
    raised = call(calls, F, "Fail", "method")["raised"]
    check(raised == {"class": "RuntimeException", "message": "fixture failure",
                     "errorNumber": 5}, f"Fail raised {raised!r}")
    check([(c["class"], c["member"], c["call"]) for c in calls if c["raised"] is not None]
          == [(F, "Fail", "method"), ("FixtureChildQVX", "Constructor", "constructorWithHandle")],
          "only Fail and the child's second construction raise")
    # A second construction: with word 0 of the instance data set, the child's
    # guard raises; the parent's Constructor ignores it.
    guard = call(calls, "FixtureChildQVX", "Constructor", "constructorWithHandle")
    check(guard["raised"] == {"class": "RuntimeException", "message": "already constructed",
                              "errorNumber": 5}, f"child guard {guard!r}")
    check(call(calls, "FixtureChildQVX", "Constructor", "method")["raised"] is None,
          "a new object constructs silently")
    check(call(calls, F, "Constructor", "constructorWithHandle")["raised"] is None,
          "the parent's Constructor does not look at the handle")
    # Setters are followed by a read-back; kept only where a changed value comes back.
    kept = {(c["member"], c["call"]): (c.get("readBack"), c.get("kept"))
            for c in calls if c["class"] == F and c["call"] in ("setter", "sharedSetter",
                                                                 "methodSetter")}
    check(kept.get(("Count", "setter")) == (42, False), f"Count {kept.get(('Count', 'setter'))}")
    # A Boolean is assigned the negation of its first answer: Ready reads true
    # always, so false is assigned, and true read back is not kept.
    check(kept.get(("Ready", "setter")) == (True, False), f"Ready {kept.get(('Ready', 'setter'))}")
    check(kept.get(("Enabled", "methodSetter")) == (False, False), "Enabled method setter")
    check(kept.get(("Shared", "sharedSetter")) == (99, False), "Shared not kept")
    check(kept.get(("Switch", "sharedSetter")) == (True, True), "Switch kept")
    check(call(calls, F, "SwitchNow", "sharedMethod")["result"].get("value") is False,
          "a kept switch is set back to what it was")
    check(not any("readBack" in c for c in calls if c["member"] == "Limit"),
          "no read-back without a setter")
    received = call(calls, F, "Received", "method")["result"].get("value", {}).get("text")
    # 32-bit ARM extends a Boolean argument to its whole word (AAPCS).
    garbage_false = "0x0" if a.row["machine"] == "ARM" else \
        {8: "0xdeadbeef00000000", 4: "0xdeadbe00"}[j["pointerBytes"]]
    check(received == f"Count=7 Ratio=1.500000 Scale=2.500000 Ready={garbage_false} "
          "Name=string Tint=0x336699 Enabled=true", f"setters received {received!r}")
    classes = [c["class"] for c in calls]
    check(classes == sorted(classes, key=["FixtureQVX", "FixtureChildQVX"].index),
          "classes exercised in registration order")


def case_exercise_text(a):
    rc, out, err = run(a, a.fixture, "--exercise")
    check(rc == 0, f"exit code {rc}; {err!r}")
    check("\nexercise (" in out, "exercise section")
    line = [l for l in out.split("\n") if "Twice(x as integer) as integer" in l and "method" in l]
    check(len(line) == 2 and all("Integer 14" in l for l in line), f"Twice rows {line!r}")
    lines = out.split("\n")
    start = lines.index("exercise (" + out.split("\nexercise (")[1].split("\n")[0])
    fail = [i for i, l in enumerate(lines) if i > start and l.endswith("  Fail")]
    check(len(fail) == 1, f"one row for Fail: {fail!r}")
    if fail:
        result_col = lines[fail[0]].find("none")
        note = lines[fail[0] + 1]
        check(note.strip() == 'raised RuntimeException "fixture failure", ErrorNumber 5'
              and note.find("raised") == result_col + 2,
              f"the exception on the next line, under the result column: {note!r}")
    check(any(l.endswith("Switch") and ", kept" in l for l in lines), "a kept switch shown")
    check(any(l.endswith("Count") and ", not kept" in l for l in lines), "not kept shown")


def case_broken_records(a):
    j = report(a, a.broken, want_rc=1)
    probs = "\n".join(j["problems"])
    want = ["BrokenQVX: event count 200000 is implausible",
            'BrokenQVX: method 1: expected a type name at column 10 in "Oops(x as"',
            "BrokenQVX: property 1 name is nil",
            # What a host would read from nil or from no text: a count without
            # its table, and interfaces that point at nothing.
            "BrokenQVX: property 2 choice count is 2 but the table is nil",
            "BrokenQVX: interfaces lies outside the module (0x7)",
            "BrokenQVX: constant 1: expected a value in range for a constant of type Int8 "
            'at column 16 in "kBad as Int8 = 300"']
    for s in want:
        check(s in j["problems"], f"problems lack {s!r}: {probs}")
    # One reader: the registry's findings are not listed a second time.
    check(len(set(j["problems"])) == len(j["problems"]), f"a problem listed twice: {probs}")
    check("host registry" not in probs, f"problems {probs}")
    c = j["classes"][0]
    check(c["events"] == [], "implausible table not followed")
    check(c["interfaces"] == [], "interfaces not followed")
    check(c["properties"][1]["enumEntries"] == [], "choices not followed")
    check(len(c["methods"]) == 5, "method count as registered")


def case_broken_exercise(a):
    j = report(a, a.broken, "--exercise", want_rc=1)
    r = j["references"]
    check(r["balanced"] is False and r["live"] >= 1 and "leaked" in r["report"],
          f"references {r!r}")
    probs = "\n".join(j["problems"])
    check("Bogus as string" in probs and "no host handle" in probs, f"problems {probs}")
    got = call(j["exercise"], "BrokenQVX", "Dirty", "getter")["result"]
    check(got.get("value") == 42, f"Dirty getter {got!r}")
    check(not any(c["member"] == "Oops" for c in j["exercise"]), "unparsed members not called")
    # 32-bit x86: each member leaves exactly its Double or Single on the x87 stack.
    x87 = a.row["machine"] == "i386"
    check(("BrokenQVX: Unbalanced (method) left 1 value(s) on the x87 stack" in probs) == x87,
          f"x87 value left behind, reported on 32-bit x86 only: {probs}")
    check(("BrokenQVX: Unpushed (method) popped an x87 value it never pushed" in probs) == x87,
          f"x87 result never pushed, reported on 32-bit x86 only: {probs}")


# --- Modules in the plug-in interface's record forms, one per kind -------------------

def sdk_report(a, name):
    """The fixture listed and exercised: no problem, references balanced, exit 0."""
    j = report(a, a.modules[name], "--exercise")
    check(j["schema"] == 6, "schema 6")
    check(j["problems"] == [], f"{name}: problems {j['problems']!r}")
    check(j["references"]["balanced"] is True, f"{name}: references {j['references']!r}")
    return j


def by_name(items, name):
    hits = [x for x in items if x["name"] == name]
    check(len(hits) == 1, f"want one {name!r}, got {[x['name'] for x in items]!r}")
    return hits[0] if hits else {}


def record_length(j, kind):
    """The interface's record lengths at version 13, on 64- and 32-bit targets."""
    return {"class": {8: 232, 4: 116}, "control": {8: 232, 4: 124},
            "module": {8: 192, 4: 96}}[kind][j["pointerBytes"]]


def case_sdk_class(a):
    j = sdk_report(a, "ph_sdk_class")
    check([r["kind"] for r in j["registrations"]] == ["interface", "class", "class"],
          f"registrations {j['registrations']!r}")
    iface = by_name(j["interfaces"], "CounterQVX")
    check([m["declaration"] for m in iface.get("methods", [])] == ["Increment", "Value as Integer"]
          and all(m["function"] == "nil" for m in iface.get("methods", [])),
          f"interface methods {iface!r}")
    check(iface.get("declaredBy") == ["TallyQVX"], f"declaredBy {iface.get('declaredBy')!r}")
    base, tally = by_name(j["classes"], "TallyBaseQVX"), by_name(j["classes"], "TallyQVX")
    for c in (base, tally):
        check(c.get("recordLength") == record_length(j, "class"), f"length {c.get('recordLength')}")
    # The host placed each class's data: the subclass's after its superclass's.
    check(base["forSystemUse"] > 0 and tally["forSystemUse"] >= base["forSystemUse"] + 16,
          f"data offsets {base['forSystemUse']}, {tally['forSystemUse']}")
    check(tally["interfaces"] == ["CounterQVX"], f"interfaces {tally['interfaces']!r}")
    check(tally["attributes"] == [{"name": "Description", "value": "counts steps"},
                                  {"name": "Hidden", "value": ""}], f"{tally['attributes']!r}")
    check([(e["name"], e["implementation"].startswith("fn#")) for e in tally["eventInstances"]]
          == [("Reset", True)], f"event instances {tally['eventInstances']!r}")
    check([d["declaration"] for d in tally["delegates"]]
          == ["StepFilter(count as Integer) as Boolean"], "delegates")
    enum = tally["enums"][0] if tally["enums"] else {}
    check(enum.get("name") == "Direction" and enum.get("type") == "Int8"
          and [(f["name"], f["value"]) for f in enum.get("fields", [])]
          == [("Up", None), ("Down", 5), ("Sideways", None)], f"enum {enum!r}")
    step, total = tally["properties"]
    check(step["group"] == "Behavior" and step["getter"] == "direct" and step["parameter"] == 8,
          f"Step {step!r}")
    check(total["attributes"] == [{"name": "Deprecated", "value": "Value"}], f"Total {total!r}")
    consts = [(k["name"], k["type"], k["kind"], k["value"]) for k in tally["constants"]]
    check(consts == [("kNumberOfSteps", "UInt32", "Integer", 206),
                     ("kLabel", "String", "String", "tally"),
                     ("kRate", "Double", "Double", 0.5),
                     ("kOn", "Boolean", "Boolean", True),
                     ("kTint", "Color", "Color", "0xff8000"),
                     ("kPlain", None, "Integer", 3)], f"constants {consts!r}")
    # The base's constructor wrote its marker into the data the host gave it.
    marker = call(j["exercise"], "TallyBaseQVX", "BaseMarker", "method")["result"]
    check(marker.get("value") == 0x5EED, f"BaseMarker {marker!r}")


def case_sdk_module(a):
    j = sdk_report(a, "ph_sdk_module")
    check([r["kind"] for r in j["registrations"]]
          == ["module", "global method", "structure", "enum"], f"{j['registrations']!r}")
    m = by_name(j["modules"], "GeometryQVX")
    check(m.get("recordLength") == record_length(j, "module"), f"length {m.get('recordLength')}")
    check([x["declaration"].split("(")[0].split(" ")[0] for x in m["methods"]]
          == ["Area", "Greeting", "Clamp"], "module methods")
    check([(p["name"], p["type"]) for p in m["properties"]]
          == [("Precision", "Integer"), ("Scale", "Double")], "module properties")
    check([(k["name"], k["kind"]) for k in m["constants"]]
          == [("kNumberOfBones", "Integer"), ("kPi", "Double"), ("kName", "String"),
              ("kExact", "Boolean"), ("kInk", "Color")], "module constants")
    point = m["structures"][0] if m["structures"] else {}
    check([(f["name"], f["type"], f["stringSize"]) for f in point.get("fields", [])]
          == [("X", "Int32", 0), ("Y", "Int32", 0), ("Label", "String", 12)], f"{point!r}")
    check([(f["name"], f["value"]) for f in m["enums"][0]["fields"]]
          == [("Millimetre", None), ("Inch", 254), ("Point", 35)], "module enum")
    check([d["declaration"] for d in m["delegates"]] == ["Measure(w as Double) as Double"],
          "module delegate")
    check(m["attributes"] == [{"name": "Description", "value": "plane geometry"}], "attributes")
    shape = by_name(m["classes"], "ShapeQVX")
    check(shape.get("scope") == "GeometryQVX", f"scope {shape.get('scope')!r}")
    iface = by_name(m["interfaces"], "MeasurableQVX")
    check(iface.get("declaredBy") == ["GeometryQVX.ShapeQVX"], f"{iface.get('declaredBy')!r}")
    check([x["declaration"] for x in j["globalMethods"]] == ["FixtureAnswer as Integer"],
          "global method")
    check([s["name"] for s in j["structures"]] == ["SizeQVX"], "structure")
    check([(e["name"], e["type"]) for e in j["enums"]] == [("ShadeQVX", None)], "enum")


def case_sdk_control(a):
    j = sdk_report(a, "ph_sdk_control")
    check([r["kind"] for r in j["registrations"]] == ["desktop control"], f"{j['registrations']!r}")
    c = by_name(j["controls"], "GaugeQVX")
    check(c.get("kind") == "desktop control" and c.get("recordVersion") == 13
          and c.get("recordLength") == record_length(j, "control"), f"control {c!r}")
    check((c["defaultWidth"], c["defaultHeight"], c["flags"]) == (120, 24, 0x1001), "sizes, flags")
    check(sorted(c["behaviour"]) == ["click", "constructor", "destructor", "redraw"],
          f"behaviour {c['behaviour']!r}")
    check(c["constructor"] == c["behaviour"]["constructor"], "constructor from the behaviour")
    level, fraction = c["properties"]
    check(level["group"] == "Appearance" and level["enumEntries"]
          == ["0 - Off", "1 - Low", "2 - High"]
          and level["attributes"] == [{"name": "InspectorBehavior", "value": "Level"}],
          f"Level {level!r}")
    check(fraction["getter"] == "direct" and fraction["parameter"] == 8, f"Fraction {fraction!r}")
    check([e["declaration"] for e in c["events"]]
          == ["LevelChanged(level as Integer)", "Validate(f as Double) as Boolean"], "events")
    check(len(c["sharedProperties"]) == 1 and len(c["sharedMethods"]) == 1, "shared members")
    check([e["name"] for e in c["enums"]] == ["Style"] and len(c["delegates"]) == 1, "enums")


def case_sdk_extension(a):
    j = sdk_report(a, "ph_sdk_extension")
    check([r["kind"] for r in j["registrations"]] == ["class", "class extension"],
          f"{j['registrations']!r}")
    ext = by_name(j["classExtensions"], "PlainQVX")
    check(ext.get("kind") == "class extension" and ext.get("dataSize") == 0, f"{ext!r}")
    check([m["declaration"] for m in ext["methods"]]
          == ["Doubled as Integer", "Plus(x as Integer) as Integer"], "extension methods")
    check([p["name"] for p in ext["properties"]] == ["Half"], "extension property")
    check([k["kind"] for k in ext["constants"]] == ["Integer"], "extension constant")
    check([m["declaration"] for m in ext["sharedMethods"]] == ["Describe as String"], "shared")


def case_sdk_database(a):
    j = sdk_report(a, "ph_sdk_database")
    check([r["kind"] for r in j["registrations"]] == ["database engine", "cursor", "table"],
          f"{j['registrations']!r}")
    e = j["databaseEngines"][0] if j["databaseEngines"] else {}
    check(e.get("recordVersion") == 2 and e.get("flags") == 9, f"engine {e!r}")
    check(sorted(e.get("functions", {})) == sorted(
        ["closeDatabase", "directSelect", "directExecute", "lastErrorCode", "lastErrorString",
         "commit", "rollback", "beginTransaction"]), f"engine functions {e.get('functions')!r}")
    cur = j["cursors"][0] if j["cursors"] else {}
    check(sorted(cur.get("functions", {})) == sorted(
        ["close", "columnCount", "rowCount", "nextRow", "columnType", "isBOF", "isEOF"]),
        f"cursor {cur!r}")
    t = j["tables"][0] if j["tables"] else {}
    check(sorted(t.get("functions", {})) == ["closeTable", "tableCursor"], f"table {t!r}")


def case_sdk_text_and_html(a):
    # Every kind in the other two forms too.
    for name, words in [("ph_sdk_class", ["interface CounterQVX", "declared by     TallyQVX",
                                          "event instances", "Reset  fn#", "kNumberOfSteps"]),
                        ("ph_sdk_module", ["module GeometryQVX", "class GeometryQVX.ShapeQVX",
                                           "global methods", "SizeQVX"]),
                        ("ph_sdk_control", ["desktop control GaugeQVX", "behaviour", "click",
                                            '"0 - Off", "1 - Low", "2 - High"']),
                        ("ph_sdk_extension", ["class extension PlainQVX"]),
                        ("ph_sdk_database", ["database engine #1", "closeDatabase", "cursor #1",
                                             "table #1"])]:
        rc, out, err = run(a, a.modules[name])
        check(rc == 0, f"{name}: exit code {rc}; {err[:200]!r}")
        for w in words:
            check(w in out, f"{name}: text lacks {w!r}")
        rc, html, err = run(a, a.modules[name], "--html")
        check(rc == 0 and "</html>" in html, f"{name}: html exit code {rc}")
    rc, html, _ = run(a, a.modules["ph_sdk_module"], "--html", "--exercise")
    for w in ["module <code>GeometryQVX</code>", "PointQVX: X as Int32", "FixtureAnswer as Integer",
              "<h3>Other registrations</h3>", 'href="#reg-module-GeometryQVX"',
              'id="reg-module-GeometryQVX"', "registers 0 classes and 1 module"]:
        check(w in html, f"html lacks {w!r}")
    # Answers of the exercise beside the declarations: the control's Level as its
    # constructor set it, in the data the host placed.
    rc, html, _ = run(a, a.modules["ph_sdk_control"], "--html", "--exercise")
    for w in ["Level as Integer  [group Appearance]  [choices", "reads 1; keeps what is assigned"]:
        check(w in html, f"control html lacks {w!r}")


# --- The host's calling forms ------------------------------------------------------

def case_calling_forms(a):
    # Instance getters take (object, parameter), setters (object, parameter,
    # value); shared getters (), shared setters (value). The fixture keeps
    # each value in the slot its parameter names, so every assignment must
    # read back, and every first read is the zero of a fresh object.
    j = report(a, a.modules["ph_forms"], "--exercise", want_rc=1)  # one bad declaration
    check(not any(p.startswith("FormsQVX") for p in j["problems"]), f"problems {j['problems']!r}")
    calls = j["exercise"]
    F = "FormsQVX"
    assigned = {"Count": 7, "Ratio": 1.5, "Scale": 2.5, "Ready": True, "Tint": 0x336699,
                "Limit": 0xFFFFFFFF, "SharedCount": 7, "SharedRatio": 1.5, "SharedScale": 2.5}
    zero = {"Count": 0, "Ratio": 0.0, "Scale": 0.0, "Ready": False, "Tint": 0, "Limit": 0,
            "SharedCount": 0, "SharedRatio": 0.0, "SharedScale": 0.0}
    for member, value in assigned.items():
        shared = member.startswith("Shared")
        get = call(calls, F, member, "sharedGetter" if shared else "getter")
        check(get["result"].get("value") == zero[member],
              f"{member}: first read {get['result']!r}, want {zero[member]!r}")
        set_ = call(calls, F, member, "sharedSetter" if shared else "setter")
        check(set_.get("readBack") == value and set_.get("kept") is True,
              f"{member}: read back {set_.get('readBack')!r} kept {set_.get('kept')!r}, "
              f"want {value!r} kept")


def case_declarations(a):
    # Every declaration form, called as the host would: a ParamArray and an
    # array parameter as a (new, empty) array, Assigns as a plain argument,
    # Optional and defaulted parameters once given and once left out (the
    # host then passes the default, or zero), ByRef as a pointer, results of
    # narrow integers read at their width.
    j = report(a, a.modules["ph_forms"], "--exercise", want_rc=1)
    check(j["problems"] == ["DeclarationsQVX: method 13: unknown word 'Frob' at column 5 in "
                            '"Bad(Frob x As Integer)"'], f"problems {j['problems']!r}")
    calls = j["exercise"]
    D = "DeclarationsQVX"
    want = [
        ("Bind", "method", True, []), ("Tally", "method", 1, []),
        ("Pick", "method", 7, []), ("Pick", "methodDefaults", 0, []),
        ("Scaled", "method", 2.25, []), ("Scaled", "methodDefaults", 3.75, []),
        ("Swap", "method", 7, [8]), ("Greet", "method", True, []),
        ("Greet", "methodDefaults", True, []), ("Flags", "method", True, []),
        ("Flags", "methodDefaults", False, []), ("MIXED", "method", -3, [0.5]),
        ("MIXED", "methodDefaults", -3, [0.5]), ("Small", "method", -1, []),
        ("Word16", "method", 0x1234, []),
    ]
    for member, kind, value, byref in want:
        c = call(calls, D, member, kind)
        check(c["result"].get("value") == value and c.get("byref") == byref,
              f"{member} {kind}: {c['result']!r} byref {c.get('byref')!r}, "
              f"want {value!r} {byref!r}")
    check(call(calls, D, "MIXED", "method")["result"].get("bits") == "0xfffffffd",
          "an Int32 result keeps its low 32 bits")
    numbers = call(calls, D, "Numbers", "method")["result"].get("value")
    check(numbers == {"handle": "array", "elementType": 4, "upperBound": 6}, f"Numbers {numbers!r}")
    check(call(calls, D, "Put", "method")["result"] == {"type": "none"}, "Put answers nothing")
    check(not any(c["member"] == "Bad" for c in calls), "the member that does not parse is skipped")
    notes = call(calls, D, "Received", "method")["result"].get("value", {}).get("text")
    check(notes == "Bind:array Tally:array Put:7=1.5 Pick:7 Pick:0 Scaled:1.5*1.5 Scaled:1.5*2.5 "
          "Swap:7,7 Greet:string Greet:string Flags:true,4294967295 Flags:false,16 "
          "Mixed:9.5,1.5,7 Mixed:9.5,1.5,-4 Numbers:7", f"what the members received: {notes!r}")
    check([e["declaration"] for e in j["classes"][1]["events"]]
          == ["Changed(ParamArray values As Variant)"], "the event parses")
    check(j["references"]["balanced"] is True, f"references {j['references']!r}")


# --- Faults in the module -----------------------------------------------------------

FAULT_EXIT = 3
SIGNALS = {"SIGSEGV", "EXCEPTION_ACCESS_VIOLATION"}
# What a debugger or the system prints about an unhandled fault.
DEBUGGER_TEXT = ["Unhandled", "Backtrace", "wine:", "Register dump", "Segmentation fault",
                 "core dumped", "winedbg"]


def faulted(a, *extra, phase):
    """Runs a faulting module in both forms; checks the exit code, that JSON
    and text are whole, and the one line naming the fault. Returns the JSON."""
    rc, out, err = run(a, *extra, "--json")
    check(rc == FAULT_EXIT, f"{extra}: exit code {rc}, want {FAULT_EXIT}; stderr {err[:300]!r}")
    for t in DEBUGGER_TEXT:
        check(t not in out and t not in err, f"{extra}: debugger text {t!r} in the output")
    try:
        j = json.loads(out)
    except ValueError as e:
        check(False, f"{extra}: output is not JSON ({e}): {out[:300]!r}")
        raise SystemExit(finish())
    f = j.get("fault") or {}
    check(f.get("phase") == phase, f"{extra}: fault {f!r}, want phase {phase!r}")
    lines = [l for l in err.split("\n") if l.strip()]
    check(len(lines) == 1 and lines[0] == "plugin-host: " + f.get("line", "?"),
          f"{extra}: stderr {lines!r}, want the fault line")
    rc, text, _ = run(a, *extra)
    check(rc == FAULT_EXIT, f"{extra}: text form exit code {rc}")
    check(text.rstrip("\n").split("\n")[-1] == "FAULT: " + f.get("line", "?"),
          f"{extra}: the text ends on the fault line: {text[-300:]!r}")
    check(text.startswith("module "), f"{extra}: the text starts with the head")
    return j


def case_fault_load(a):
    j = faulted(a, a.modules["ph_fault_load"], phase="load")
    f = j["fault"]
    check(f["signal"] in SIGNALS and f["address"] == "0x30", f"fault {f!r}")
    check(f["class"] is None and f["member"] is None, "no member at load")
    check("faulted while loading" in f["line"], f"line {f['line']!r}")
    check(j["classes"] == [] and j["startupLookups"] == [] and j["hostVersion"] is None,
          "nothing ran after the load")


def truncation_point(data):
    """Just past the start of the module's last loaded part: an ELF file's
    last PT_LOAD segment, a PE file's last section."""
    import struct
    if data[:4] == b"\x7fELF" and data[4] == 2:  # ELF64: p_type, p_flags, p_offset
        phoff, = struct.unpack_from("<Q", data, 0x20)
        size, count = struct.unpack_from("<HH", data, 0x36)
        loads = [struct.unpack_from("<IIQ", data, phoff + i * size) for i in range(count)]
        return max(off for kind, _, off in loads if kind == 1) + 16
    if data[:4] == b"\x7fELF":  # ELF32: p_type, p_offset
        phoff, = struct.unpack_from("<I", data, 0x1C)
        size, count = struct.unpack_from("<HH", data, 0x2A)
        loads = [struct.unpack_from("<II", data, phoff + i * size) for i in range(count)]
        return max(off for kind, off in loads if kind == 1) + 16
    pe, = struct.unpack_from("<I", data, 0x3C)
    sections, = struct.unpack_from("<H", data, pe + 6)
    optional, = struct.unpack_from("<H", data, pe + 20)
    table = pe + 24 + optional
    raw = [struct.unpack_from("<I", data, table + 40 * i + 20)[0] for i in range(sections)]
    return max(raw) + 16


def case_fault_truncated(a):
    # Found from the headers before the file is mapped, the same on every target:
    # a usage error (exit 2) that names the file as given, never a fault.
    data = Path(a.fixture).read_bytes()
    with tempfile.TemporaryDirectory() as d:
        path = str(Path(d) / ("truncated" + Path(a.fixture).suffix))
        Path(path).write_bytes(data[: truncation_point(data)])
        usage_error(a, [path], path + ": the file is cut short")
        for extra in (["--json"], ["--exercise", "--html"]):
            usage_error(a, [path, *extra], "cut short")


def case_fault_startup(a):
    m = a.modules["ph_fault_startup"]
    j = faulted(a, m, "--null-lookup", phase="start-up")
    check("at start-up, in REALPluginMain" in j["fault"]["line"], j["fault"]["line"])
    check(j["classes"] == [] and j["startupLookups"] == [], "a null look-up: nothing asked")
    # Withheld, RegisterPluginVersion is called as nil after FaultQVX was
    # registered: the class, the look-ups and the services not offered are
    # all reported.
    j = faulted(a, m, "--withhold", "RegisterPluginVersion", phase="start-up")
    check([c["name"] for c in j["classes"]] == ["FaultQVX"], "the class registered before")
    check(len(j["classes"][0]["methods"]) == 4, "its records are read")
    check(j["startupLookups"] == ["REALGetRBVersion", "PluginRegisterClass",
                                 "FixtureRegisterModule", "FixtureRegisterDatabaseEngine",
                                 "FixtureRegisterControl", "RegisterPluginVersion"],
          f"startupLookups {j['startupLookups']!r}")
    want = [{"service": s, "phase": "start-up", "class": None, "member": None, "call": None,
             "declaration": None, "lookups": 1}
            for s in ["FixtureRegisterModule", "FixtureRegisterDatabaseEngine",
                      "FixtureRegisterControl"]]
    check(j["notOffered"] == want, f"notOffered {j['notOffered']!r}")
    check(j["hostVersion"] is None, "looked up but never called: no version")
    rc, out, _ = run(a, m, "--withhold", "RegisterPluginVersion")
    check("\nservices not offered\n" in out and "FixtureRegisterControl" in out,
          "the text lists the services not offered")
    check("host version      not asked" in out, "the text says the version was not asked")


def case_fault_member(a):
    m = a.modules["ph_fault_member"]
    j = faulted(a, m, "--exercise", phase="member")
    f = j["fault"]
    check((f["class"], f["member"], f["call"], f["declaration"]) ==
          ("FaultQVX", "Poke", "method", "Poke(target As FaultQVX) As Integer"), f"fault {f!r}")
    check(f["signal"] in SIGNALS and f["address"] == "0x30", f"fault {f!r}")
    check(f["offset"] is not None and f["offset"].startswith("+0x"), "the instruction's offset")
    check("in member FaultQVX.Poke (method" in f["line"], f["line"])
    calls = j["exercise"]
    # The exercise goes on after the fault: "After", declared after "Poke", is
    # called; "Poke" is not called again.
    check([(c["member"], c["call"], c["result"].get("value")) for c in calls] ==
          [("Count", "getter", 42), ("Twice", "method", 14), ("Connect", "method", False),
           ("After", "method", 1)],
          f"the calls around the fault {[(c['member'], c['call']) for c in calls]!r}")
    check([(g["member"], g["signal"], g["timedOut"]) for g in j["memberFaults"]] ==
          [("Poke", f["signal"], False)], f"memberFaults {j['memberFaults']!r}")
    check(j["notOffered"] == [{"service": "FixtureDatabaseConnect", "phase": "member",
                               "class": "FaultQVX", "member": "Connect", "call": "method",
                               "declaration": "Connect as Boolean", "lookups": 1}],
          f"notOffered {j['notOffered']!r}")
    check(j["problems"] == [], f"problems {j['problems']!r}")
    rc, out, _ = run(a, m, "--exercise")
    check("\nexercise (4 calls)\n" in out and "Twice(x as integer) as integer" in out
          and "After as Integer" in out, "the text holds the calls around the fault")
    check("\nreferences balanced" in out, "the run that completed accounts for its references")
    check("FixtureDatabaseConnect  member" in out, "services not offered, with the phase")
    rc, page, _ = run(a, m, "--html")
    check(rc == FAULT_EXIT and page.rstrip().endswith("</html>")
          and "in member FaultQVX.Poke (method" in page, f"--html: {rc}, the page names the fault")


def short_limit(a):
    """A --time-limit that only a looping phase meets: 1 s, and 5 s under an
    emulator, where a busy machine can take more than a second over loading
    the module alone."""
    return "5" if a.row["runner"]["kind"] in ("qemu-user", "wine-arm64") else "1"


def case_fault_recovery(a):
    """Every member that faults or hangs is a finding; the members after it
    are still called, and it is not called again."""
    m = a.modules["ph_hang"]
    limit = short_limit(a)
    rc, out, err = run(a, m, "--exercise", "--json", "--time-limit", limit)
    check(rc == FAULT_EXIT, f"exit code {rc}, want {FAULT_EXIT}; {err[:300]!r}")
    j = json.loads(out)
    calls = [(c["member"], c["call"], c["result"].get("value")) for c in j["exercise"]]
    check(calls == [("Before", "method", 1), ("After", "method", 2), ("Last", "sharedMethod", 3)],
          f"the calls {calls!r}")
    found = [(g["member"], g["timedOut"]) for g in j["memberFaults"]]
    check(found == [("Poke", False), ("Spin", True), ("Trap", False)], f"findings {found!r}")
    poke, spin, trap = j["memberFaults"]
    check(poke["signal"] in SIGNALS and poke["address"] == "0x30", f"Poke {poke!r}")
    check(spin["signal"] == "TIMEOUT" and f"did not return within {limit} s" in spin["line"],
          f"{spin!r}")
    check(trap["signal"] in {"SIGILL", "SIGTRAP", "EXCEPTION_ILLEGAL_INSTRUCTION",
                             "EXCEPTION_BREAKPOINT"}, f"Trap {trap!r}")
    check(j["fault"] == poke, "the first finding is the fault")
    check(j["references"]["balanced"] is True, "the completed run is balanced")
    lines = [l for l in err.split("\n") if l.strip()]
    check(lines == ["plugin-host: " + g["line"] for g in j["memberFaults"]],
          f"one line per finding on stderr: {lines!r}")
    for t in DEBUGGER_TEXT:
        check(t not in out and t not in err, f"debugger text {t!r} in the output")
    # --skip leaves members out, --only keeps just these: no finding, exit 0.
    rc, out, err = run(a, m, "--exercise", "--json", "--skip", "HangQVX.Poke", "--skip",
                       "HangQVX.Spin", "--skip", "HangQVX.Trap")
    j = json.loads(out)
    check(rc == 0 and j["memberFaults"] == [] and j["fault"] is None, f"--skip: {rc} {err!r}")
    check([c["member"] for c in j["exercise"]] == ["Before", "After", "Last"], "--skip calls")
    rc, out, err = run(a, m, "--exercise", "--json", "--only", "HangQVX.After")
    j = json.loads(out)
    check(rc == 0 and [c["member"] for c in j["exercise"]] == ["After"], f"--only: {rc} {out[:200]!r}")
    usage_error(a, [m, "--exercise", "--skip", "Poke"], "CLASS.MEMBER")
    usage_error(a, [m, "--only", "HangQVX.After"], "--exercise")
    usage_error(a, [m, "--exercise", "--time-limit", "0"], "--time-limit")


def case_fault_constructor(a):
    # The class constructor runs while the host makes the object: the call
    # under way is the class's constructor.
    j = faulted(a, a.modules["ph_fault_constructor"], "--exercise", phase="member")
    f = j["fault"]
    check((f["class"], f["member"], f["call"], f["declaration"]) ==
          ("FaultQVX", "constructor", "constructor", None), f"fault {f!r}")
    check("in member FaultQVX.constructor (constructor)" in f["line"], f["line"])
    check(j["exercise"] == [] and [c["name"] for c in j["classes"]] == ["FaultQVX"],
          "the surface is read, nothing was called")


# --- The help page --------------------------------------------------------------

def page(a, module, want_rc):
    sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "packaging"))
    from check_help_page import Dom  # the parser of the browser test, without a browser
    rc, out, err = run(a, module, "--html")
    check(rc == want_rc, f"--html: exit code {rc}, want {want_rc}; {err[:300]!r}")
    check(out.startswith("<!DOCTYPE html>") and out.rstrip().endswith("</html>"), "a whole page")
    dom = Dom()
    dom.feed(out)
    for h in dom.hrefs:
        check(h.startswith("#") and h[1:] in dom.ids, f"href {h!r} has no target")
    check(dom.external == [] and dom.scripts == 0, "self-contained")
    return out, dom


def row(dom, section, first):
    hits = [r for s, r in dom.rows if s == section and r and r[0] == first]
    check(len(hits) == 1, f"{section}: want one row {first!r}, got {hits!r}")
    return hits[0][-1] if hits else ""


def case_html_fixture(a):
    out, dom = page(a, a.fixture, 0)
    F, C = "FixtureQVX", "FixtureChildQVX"
    sections = [t for _, t in dom.h2]
    check(sections[-2:] == [F, C], f"sections {sections!r}")
    ids = dict((t, i) for i, t in dom.h2)
    check("#" + ids.get(F, "?") in dom.hrefs, "the child's superclass links to its section")
    check("AppKit" not in out and "NSSavePanelQVX" not in out, "nothing of another module")
    check(out.count("plugin-host has no description of it.") >= 4,
          "unknown classes get the neutral sentence, in the index and in their section")
    check("kMask = &amp;h0000ffff" in out, "declarations are HTML-escaped")
    want = [
        (F, "Count as Integer", "reads 42; assignments are not kept"),
        (F, "Ratio as Double", "reads 0.25; assignments are not kept"),
        (F, "Tint as Color", "reads &cFF8000; assignments are not kept"),
        (F, "Limit as UInt32", "reads 4294967295; read-only"),
        (F, "Name as String", 'reads "fixture name"; assignments are not kept'),
        (F, "Handle as Integer",
         "stored and read by the host itself, in the instance data at parameter 0"),
        (F, "Twice(x as integer) as integer", "14"),
        (F, "Items as string()", "a new String array, upper bound 2"),
        (F, "Fail", 'nothing; raises RuntimeException "fixture failure"'),
        (F, "Constructor", "nothing; never raises, not even on a second construction"),
        (F, "Enabled as boolean", "reads false; assignments are not kept"),
        (F, "Components(byref r as single, byref g as single, byref b as single, "
            "byref a as single) as boolean",
         "true, after it sets r to 0.5, g to 0.25, b to 0.125 and a to 1.0"),
        (F, "Make as FixtureQVX", "nil"),
        (F, "Switch as Boolean", "reads false; keeps what is assigned: a class-wide switch"),
        (F, "kNeg = -1", "-1"),
        (F, "kMask = &h0000ffff", "65535"),
        (C, "Constructor", 'nothing on a new object; raises RuntimeException "already '
            'constructed" on a second construction (the object already holds a native handle)'),
    ]
    for cls, first, answer in want:
        got = row(dom, cls, first)
        check(got == answer, f"{cls} {first}: {got!r}, want {answer!r}")
    diff = [r for s, r in dom.rows if s == "How like members differ"]
    check([r[0] for r in diff if len(r) == 3 and r[1] == "Constructor"] == [F, C],
          "the two Constructors differ")
    check(not any(len(r) == 3 and r[1].startswith("Twice") for r in diff), "Twice answers alike")
    check(any(len(r) == 2 and "Items as string()" in r[1] for r in diff), "a new array listed")


def case_html_broken(a):
    out, dom = page(a, a.broken, 1)
    check(any(t == "BrokenQVX" for _, t in dom.h2), "the class is still shown")
    check("#problems" in dom.hrefs and "problems" in dom.ids, "problems linked from the top")
    for s in ["event count 200000", "Oops(x as", "no host handle", "references not balanced"]:
        check(s in out, f"the page lacks {s!r}")
    check(row(dom, "BrokenQVX", "Oops(x as") == "not called: the declaration does not parse",
          "an unparsed member is shown, not called")


def to_full_device(a, extra):
    """plugin-host with its standard output on a full device: exit 2, and a
    line that names standard output (under Wine too: it passes the error on)."""
    if not Path("/dev/full").exists():
        skip(f"{extra} > /dev/full", "this machine has no /dev/full")
        return
    with open("/dev/full", "wb") as full:
        p = subprocess.run(a.command + extra, stdout=full, stderr=subprocess.PIPE, timeout=300)
    check(p.returncode == 2 and b"standard output" in p.stderr,
          f"{extra} > /dev/full: {p.returncode} {p.stderr!r}")


def case_write_errors(a):
    # A full device on standard output, and --output naming the module itself.
    to_full_device(a, [a.fixture])
    with tempfile.TemporaryDirectory() as d:
        copy = Path(d) / ("module" + Path(a.fixture).suffix)
        copy.write_bytes(Path(a.fixture).read_bytes())
        before = copy.read_bytes()
        usage_error(a, [str(copy), "--output", str(copy)], "names the module file")
        check(copy.read_bytes() == before, "the module file is left as it was")


def case_explained_references(a):
    # Without REALUnlockObject on its first look-up, the fixture cannot
    # release the exception it raises: explained, so not a failure.
    j = report(a, a.fixture, "--exercise", "--withhold", "REALUnlockObject:1")
    r = j["references"]
    check(r["balanced"] is False and r["explainedBy"] == ["REALUnlockObject"],
          f"references {r!r}")
    rc, out, _ = run(a, a.fixture, "--exercise", "--withhold", "REALUnlockObject:1")
    check(rc == 0 and "explained by the withheld REALUnlockObject" in out, f"text: {rc}")
    # A leak that nothing explains stays a failure.
    j = report(a, a.broken, "--exercise", "--withhold", "REALUnlockString", want_rc=1)
    check(j["references"]["explainedBy"] == [],
          "a leak of a module that never asked for the release service is not explained")
    j = report(a, a.broken, "--exercise", "--withhold", "PluginNewInstance", want_rc=1)
    check(j["references"]["explainedBy"] == [], "an unrelated service explains nothing")


def case_version_asked(a):
    # The host version is reported only when REALGetRBVersion was called.
    j = report(a, a.fixture, "--withhold", "REALGetRBVersion")
    check(j["hostVersion"] is None, f"withheld: {j['hostVersion']!r}")
    rc, out, _ = run(a, a.fixture, "--withhold", "REALGetRBVersion")
    check("host version      withheld\n" in out, "text: withheld")
    j = report(a, a.fixture, "--null-lookup")
    check(j["hostVersion"] is None, f"null look-up: {j['hostVersion']!r}")
    rc, out, _ = run(a, a.fixture, "--null-lookup")
    check("host version      not asked\n" in out, "text: not asked")
    check(report(a, a.fixture)["hostVersion"] == 2024.01, "asked and answered")


def case_stable_output(a):
    # Two identical runs print the same bytes: handles have stable names.
    for extra in [["--exercise", "--json"], ["--exercise"]]:
        outs = [run(a, a.fixture, *extra)[1] for _ in range(2)]
        check(outs[0] == outs[1], f"{extra}: two runs differ")
    j = report(a, a.fixture, "--exercise")
    items = call(j["exercise"], "FixtureQVX", "Items", "method")["result"]
    check(items.get("bits", "").startswith("array#"), f"Items bits {items.get('bits')!r}")
    j = report(a, a.broken, "--exercise", want_rc=1)
    check("string#" in j["references"]["report"] and "0x" not in j["references"]["report"],
          f"report {j['references']['report']!r}")


def case_output_file(a):
    with tempfile.TemporaryDirectory() as d:
        for fmt in [[], ["--json"], ["--html"]]:
            path = str(Path(d) / "out")
            rc, out, err = run(a, a.fixture, *fmt, "--output", path)
            check(rc == 0 and out == "" and err == "", f"{fmt} --output: {rc} {out!r} {err!r}")
            _, direct, _ = run(a, a.fixture, *fmt)
            written = Path(path).read_text("utf-8").replace("\r\n", "\n")
            check(written == direct, f"{fmt}: the file holds what stdout would")
        usage_error(a, [a.fixture, "--output", str(Path(d) / "no" / "such" / "dir")], "no/such")


# --- Package mode, diff, exit policies, stable output ----------------------------

# The Build Resources folder of each target's modules, as the package format
# names them, and the folder that holds them again.
HOME = {r["name"]: r["folder"] for r in targets.ROWS}
WINUI = {r["name"]: r["copyFolder"] for r in targets.ROWS if r["copyFolder"]}


def make_package(root, files):
    """A package folder from {path inside it: bytes}."""
    for name, data in files.items():
        path = Path(root) / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
    return str(root)


def make_zip(path, files):
    import zipfile
    with zipfile.ZipFile(path, "w") as z:
        for name, data in sorted(files.items()):
            z.writestr(name, data, compress_type=zipfile.ZIP_DEFLATED)
    return str(path)


def good_package(a, name="FixturePlugin"):
    data = Path(a.fixture).read_bytes()
    file = Path(a.fixture).name
    res = f"{name}/Build Resources"
    files = {f"{res}/{HOME[a.target]}/{file}": data,
             f"{name}/IDE Resources/Help/index.html": b"<html></html>\n"}
    if a.target in WINUI:
        files[f"{res}/{WINUI[a.target]}/{file}"] = data
    return files


def json_run(a, what, *args, want_rc=0):
    """The JSON report of a run, checked for its exit status."""
    rc, out, err = run(a, *args, "--json")
    check(rc == want_rc, f"{what}: exit {rc}, want {want_rc}; {err[-400:]!r}")
    try:
        return json.loads(out)
    except ValueError:
        check(False, f"{what}: not JSON: {out[:300]!r} {err[-300:]!r}")
        raise SystemExit(finish())


def package_json(a, package, *extra, want_rc=0):
    return json_run(a, f"package {extra}", package, *extra, want_rc=want_rc)


def case_package_layout(a):
    with tempfile.TemporaryDirectory() as d:
        files = good_package(a)
        folder = make_package(Path(d) / "good.xojo_plugin", files)
        archive = make_zip(Path(d) / "good.zip.xojo_plugin", files)
        brf = str(Path(folder) / "FixturePlugin" / "Build Resources")
        for package in (folder, archive, brf):
            j = package_json(a, package)
            check(j["layout"] == [], f"{package}: layout {j['layout']!r}")
            want = len([n for n in files if "/Build Resources/" in n])
            check(len(j["entries"]) == want, f"{package}: entries {j['entries']!r}")
            for e in j["entries"]:
                check((e["target"], e["ranAs"], e["findings"], e["classes"]) ==
                      (a.target, a.target, [], 2), f"{package}: entry {e!r}")
                check(e["size"] == len(Path(a.fixture).read_bytes()), f"size {e['size']}")
            check(j["surfacesSame"] is True and [c["name"] for c in j["surface"]["classes"]] ==
                  ["FixtureQVX", "FixtureChildQVX"], f"{package}: surface")
        # The text table: one row per module with its target, classes and result.
        rc, out, _ = run(a, archive)
        row = [l for l in out.split("\n") if l.startswith(a.target + " ")]
        check(rc == 0 and row and row[0].split()[-4:] == ["2", "0", "0", "ok"], f"text {out!r}")
        rc, html, _ = run(a, archive, "--html")
        check(rc == 0 and "<table>" in html and "<td>ok</td>" in html, "html table")

        # One fault of each kind, and each named: a folder name in the wrong
        # case, a module in another target's folder, a WinUI copy that
        # differs, an unknown folder, no index.html beside a help file, a
        # file in a subfolder of Help.
        data = Path(a.fixture).read_bytes()
        file = Path(a.fixture).name
        other = "linux-arm" if a.target != "linux-arm" else "linux-x86-64"
        res = "P/Build Resources"
        bad = {f"{res}/{HOME[a.target].lower()}/{file}": data,
               f"{res}/{HOME[other]}/{file}": data,
               f"{res}/Windows x86-64/x.dll": data,
               f"{res}/WinUI x86-64/x.dll": data[:-1] + bytes([data[-1] ^ 1]),
               f"{res}/Mac Classic/{file}": data,
               "P/IDE Resources/Help/page.html": b"<p>\n",
               "P/IDE Resources/Help/images/a.png": b"png"}
        for package in (make_package(Path(d) / "bad.xojo_plugin", bad),
                        make_zip(Path(d) / "bad.zip", bad)):
            j = package_json(a, package, want_rc=1)
            layout = "\n".join(j["layout"])
            wants = [f"'{res}/{HOME[a.target].lower()}' must be named '{res}/{HOME[a.target]}'",
                     f"'{res}/{HOME[other]}/{file}' is a {a.target} module in the {other} folder"
                     f" '{HOME[other]}'; it belongs in '{HOME[a.target]}'",
                     f"'{res}/WinUI x86-64/x.dll' differs from '{res}/Windows x86-64/x.dll'",
                     f"unknown folder '{res}/Mac Classic'",
                     "'P/IDE Resources/Help/index.html' is missing",
                     "'P/IDE Resources/Help/images/a.png' is in a subfolder of"]
            for w in wants:
                check(w in layout, f"{package}: layout lacks {w!r}: {j['layout']!r}")
            rows = {e["path"]: e["findings"] for e in j["entries"]}
            for path in (f"{res}/{HOME[other]}/{file}", f"{res}/WinUI x86-64/x.dll",
                         f"{res}/{HOME[a.target].lower()}/{file}"):
                check("layout" in rows.get(path, []), f"{path}: findings {rows.get(path)!r}")
            rc, _, _ = run(a, package, "--fail-on", "default,-layout,-unloadable,-no-runner")
            check(rc == 0, f"--fail-on without layout: exit {rc}")
        # Not a package, and not a module: said in words, exit 2.
        empty = Path(d) / "empty"
        empty.mkdir()
        usage_error(a, [str(empty)], "no Build Resources folder")
        (Path(d) / "broken.xojo_plugin").write_bytes(b"PK\x03\x04" + bytes(40))
        usage_error(a, [str(Path(d) / "broken.xojo_plugin")], "broken.xojo_plugin")


def case_package_runners(a):
    # A target whose plugin-host cannot be found or run is reported, never
    # skipped: its row says why, and it fails unless --fail-on takes it away.
    import struct
    other = "linux-arm" if a.target != "linux-arm" else "linux-x86-64"
    machine = 40 if other == "linux-arm" else 62
    cls = 1 if other == "linux-arm" else 2
    elf = b"\x7fELF" + bytes([cls, 1, 1]) + bytes(9) + struct.pack("<HH", 3, machine) + bytes(44)
    with tempfile.TemporaryDirectory() as d:
        files = good_package(a)
        files[f"FixturePlugin/Build Resources/{HOME[other]}/lib.so"] = elf
        package = make_package(Path(d) / "p.xojo_plugin", files)
        missing = str(Path(d) / "no" / "plugin-host")
        j = package_json(a, package, "--host", f"{other}={missing}", want_rc=1)
        rows = [e for e in j["entries"] if e["target"] == other]
        check(len(rows) == 1 and rows[0]["findings"] == ["no-runner"] and
              missing in (rows[0]["detail"] or ""), f"no runner: {rows!r}")
        rc, out, _ = run(a, package, "--host", f"{other}={missing}")
        check(rc == 1 and "no-runner" in out and missing in out, f"text: {rc} {out!r}")
        rc, _, _ = run(a, package, "--host", f"{other}={missing}", "--fail-on", "default,-no-runner")
        check(rc == 0, f"--fail-on default,-no-runner: exit {rc}")
        # A runner named but absent.
        j = package_json(a, package, "--host", f"{other}={a.fixture}",
                         "--runner", f"{other}={missing}", want_rc=1)
        rows = [e for e in j["entries"] if e["target"] == other]
        check(rows and rows[0]["findings"] == ["no-runner"], f"runner missing: {rows!r}")


def case_package_surfaces(a):
    # Two modules of one target that register different surfaces: the
    # package report names the module that differs and how.
    with tempfile.TemporaryDirectory() as d:
        files = good_package(a)
        res = f"FixturePlugin/Build Resources/{HOME[a.target]}"
        files[f"{res}/zz_forms{Path(a.fixture).suffix}"] = \
            Path(a.modules["ph_forms"]).read_bytes()
        for n in list(files):
            if "/WinUI" in n:
                del files[n]
        package = make_package(Path(d) / "p.xojo_plugin", files)
        j = package_json(a, package, want_rc=1)
        check(j["surfacesSame"] is False, "surfaces differ")
        row = [e for e in j["entries"] if e["file"].startswith("zz_forms")]
        check(row and "differs" in row[0]["findings"], f"row {row!r}")
        diffs = {(c["severity"], c["change"], c["where"]) for c in row[0]["differences"]}
        for want in [("breaking", "removed", "class FixtureQVX"),
                     ("breaking", "removed", "class FixtureChildQVX"),
                     ("compatible", "added", "class FormsQVX")]:
            check(want in diffs, f"differences lack {want}: {sorted(diffs)!r}")
        rc, out, _ = run(a, package)
        check(f"{a.target} {res}/zz_forms" in out and "removed  class FixtureQVX" in out,
              f"text names the module and the change: {out!r}")
        # Two packages compared: the module file added is a compatible change.
        good = make_package(Path(d) / "good.xojo_plugin",
                            {n: b for n, b in good_package(a).items() if "/WinUI" not in n})
        rc, out, err = run(a, "diff", good, package)
        check(rc == 1 and f'compatible  added    module file {res}/zz_forms' in out,
              f"diff of two packages: {rc} {out!r} {err!r}")
        rc, out, _ = run(a, "diff", good, good)
        check(rc == 0 and "no changes" in out, f"a package against itself: {rc} {out!r}")
        # A module that faults: its row says so, the package exits 3.
        files = good_package(a)
        files[f"{res}/zz_fault{Path(a.fixture).suffix}"] = \
            Path(a.modules["ph_fault_member"]).read_bytes()
        package = make_package(Path(d) / "f.xojo_plugin", files)
        j = package_json(a, package, "--exercise", want_rc=3)
        row = [e for e in j["entries"] if e["file"].startswith("zz_fault")]
        check(row and "fault" in row[0]["findings"] and "FaultQVX.Poke" in row[0]["detail"],
              f"fault row {row!r}")


# Two hand-made reports: every kind of change, and what is set aside.
OLD_REPORT = {
    "schema": 3, "module": "/a/old.so", "target": "linux-x86-64", "pointerBytes": 8,
    "functions": [{"id": "fn#1", "offset": "+0x10", "inside": True}],
    "classes": [
        {"name": "A", "superclass": None, "flags": 512, "recordVersion": 13, "dataSize": 0,
         "constructor": "fn#1", "last": "0xffffffffffffffff", "methodCount": 2,
         "methods": [{"declaration": "f as integer", "flags": 0, "function": "fn#1"},
                     {"declaration": "g", "flags": 0, "function": "fn#2"}],
         "constants": [{"declaration": "kSize = 3"}]},
        {"name": "B", "superclass": "A", "flags": 0, "methods": []}],
}
NEW_REPORT = {
    "schema": 3, "module": "/b/new.dll", "target": "windows-x86", "pointerBytes": 4,
    "functions": [{"id": "fn#7", "offset": "+0x99", "inside": True}],
    "classes": [
        {"name": "A", "superclass": None, "flags": 512, "recordVersion": 13, "dataSize": 0,
         "constructor": "fn#3", "last": "0xffffffff", "methodCount": 2,
         "methods": [{"declaration": "f as integer", "flags": 0, "function": "fn#9"},
                     {"declaration": "h as string", "flags": 0, "function": "fn#4"}],
         "constants": [{"declaration": "kSize = 4"}]},
        {"name": "B", "superclass": "C", "flags": 1, "methods": []},
        {"name": "D", "superclass": None, "flags": 0, "methods": []}],
    "modules": [{"name": "M", "methods": []}],
}
WANT_CHANGES = [
    ("breaking", "removed", 'class A, method "g"', None),
    ("compatible", "added", 'class A, method "h as string"', None),
    ("breaking", "removed", 'class A, constant "kSize = 3"', None),
    ("compatible", "added", 'class A, constant "kSize = 4"', None),
    ("breaking", "changed", "class B", "flags"),
    ("breaking", "changed", "class B", "superclass"),
    ("compatible", "added", "class D", None),
    ("compatible", "added", "module M", None),
]


def case_diff_reports(a):
    with tempfile.TemporaryDirectory() as d:
        old, new = Path(d) / "old.json", Path(d) / "new.json"
        old.write_text(json.dumps(OLD_REPORT))
        new.write_text(json.dumps(NEW_REPORT))
        rc, out, err = run(a, "diff", str(old), str(new), "--json")
        check(rc == 1, f"diff: exit {rc}, want 1; {err!r}")
        j = json.loads(out) if rc in (0, 1) else {"changes": []}
        got = sorted((c["severity"], c["change"], c["where"], c["field"]) for c in j["changes"])
        check(got == sorted(WANT_CHANGES), f"changes {got!r}")
        check((j.get("breaking"), j.get("compatible")) == (4, 4), f"counts {j!r}")
        # Function ids, word widths, paths and targets are set aside.
        rc, out, _ = run(a, "diff", str(old), str(old))
        check(rc == 0 and "no changes" in out, f"same: {rc} {out!r}")
        # Exit policies: breaking changes only, none, and the bit field.
        only_added = dict(OLD_REPORT, modules=[{"name": "M2"}])
        added = Path(d) / "added.json"
        added.write_text(json.dumps(only_added))
        for extra, want in [([], 1), (["--fail-on", "breaking"], 0), (["--fail-on", "none"], 0),
                            (["--exit-bits"], 1 | 4), (["--fail-on", "breaking", "--exit-bits"], 4)]:
            rc, _, _ = run(a, "diff", str(old), str(added), *extra)
            check(rc == want, f"diff {extra}: exit {rc}, want {want}")
        rc, _, _ = run(a, "diff", str(old), str(new), "--fail-on", "breaking", "--exit-bits")
        check(rc == 1 | 4 | 8, f"--exit-bits with breaking changes: exit {rc}")
        usage_error(a, ["diff", str(old)], "two")
        usage_error(a, ["diff", str(old), str(Path(d) / "none.json")], "none.json")
        usage_error(a, ["diff", str(old), str(new), "--fail-on", "problems"], "--fail-on")
        bad = Path(d) / "bad.json"
        bad.write_text('{"classes": [')
        usage_error(a, ["diff", str(old), str(bad)], "bad.json")


def case_diff_modules(a):
    # Two modules of this target, each started by this plugin-host.
    rc, out, err = run(a, "diff", a.fixture, a.fixture)
    check(rc == 0 and "no changes" in out, f"same module: {rc} {out!r} {err!r}")
    rc, out, err = run(a, "diff", a.fixture, a.modules["ph_forms"], "--json")
    check(rc == 1, f"two modules: exit {rc}; {err!r}")
    if rc == 1:
        wheres = {c["where"] for c in json.loads(out)["changes"]}
        check({"class FixtureQVX", "class FormsQVX"} <= wheres, f"changes {wheres!r}")
    # A report kept from an earlier run against the module now.
    with tempfile.TemporaryDirectory() as d:
        baseline = Path(d) / "baseline.json"
        _, out, _ = run(a, a.fixture, "--json")
        baseline.write_text(out)
        rc, out, _ = run(a, "diff", str(baseline), a.fixture)
        check(rc == 0, f"baseline against the module: exit {rc}: {out!r}")


def case_fail_on(a):
    # The fixture asks for services not offered: not a failure by default.
    rc, _, _ = run(a, a.fixture)
    check(rc == 0, f"default: exit {rc}")
    rc, _, _ = run(a, a.fixture, "--fail-on", "all")
    check(rc == 0, f"--fail-on all, nothing found: exit {rc}")
    # The fault fixture asks for a service not offered before it faults.
    fault = a.modules["ph_fault_member"]
    rc, _, _ = run(a, fault, "--exercise", "--fail-on", "not-offered")
    check(rc == 1, f"--fail-on not-offered: exit {rc}")
    rc, _, _ = run(a, fault, "--exercise", "--fail-on", "all")
    check(rc == 3, f"--fail-on all with a fault: exit {rc}")
    rc, _, _ = run(a, a.broken, "--exercise")
    check(rc == 1, f"broken, default: exit {rc}")
    rc, _, _ = run(a, a.broken, "--exercise", "--fail-on", "none")
    check(rc == 0, f"broken, --fail-on none: exit {rc}")
    rc, _, _ = run(a, a.broken, "--exercise", "--fail-on", "default,-problems,-unbalanced")
    check(rc == 0, f"broken, without problems and unbalanced: exit {rc}")
    rc, _, _ = run(a, a.modules["ph_fault_member"], "--exercise", "--fail-on", "problems")
    check(rc == 0, f"a fault not named by --fail-on: exit {rc}")
    rc, _, _ = run(a, a.modules["ph_fault_member"], "--exercise")
    check(rc == 3, f"a fault by default: exit {rc}")
    usage_error(a, [a.fixture, "--fail-on", "bogus"], "bogus")


def case_findings(a):
    # What the run found is in its report, named as --fail-on names it, in
    # the order of the checks, whatever --fail-on fails on.
    fault = a.modules["ph_fault_member"]
    for extra, module, want in [([], a.fixture, []), (["--exercise"], a.fixture, []),
                                (["--exercise"], a.broken, ["problems", "unbalanced"]),
                                (["--exercise"], fault, ["not-offered", "fault"])]:
        for fail_on in ["default", "none", "all"]:
            rc, out, err = run(a, module, "--json", "--fail-on", fail_on, *extra)
            try:
                found = json.loads(out).get("findings")
            except ValueError:
                found = None
            check(found == want, f"{module} {extra} --fail-on {fail_on}: findings {found!r}, "
                                 f"want {want!r}; {err[-200:]!r}")
    # After a fault that ended the run the references are no verdict: not unbalanced.
    j = faulted(a, a.modules["ph_fault_startup"], "--withhold", "RegisterPluginVersion",
                phase="start-up")
    check("fault" in j["findings"] and "unbalanced" not in j["findings"],
          f"findings {j['findings']!r}")


# A stand-in plugin-host: writes a report whose findings say other than the
# rest of it (no service not offered, references balanced), or none at all.
FAKE_HOST = """import json, sys
report = {"schema": 4, "target": sys.argv[2], "pointerBytes": int(sys.argv[3]), "module": "m",
          "classes": [], "modules": [], "controls": [], "reportedVersion": 13, "problems": [],
          "notOffered": [], "fault": None, "memberFaults": [],
          "references": {"balanced": True, "explainedBy": [], "live": 0, "badReleases": 0},
          "findings": ["not-offered", "unbalanced", "layout"]}
if sys.argv[1] == "without":
    del report["findings"]
    report["schema"] = 3
print(json.dumps(report))
"""


def case_package_findings(a):
    # A module's row holds what its own run found, as its report says, and
    # what the package check found of it.
    with tempfile.TemporaryDirectory() as d:
        files = good_package(a)
        res = f"FixturePlugin/Build Resources/{HOME[a.target]}"
        files[f"{res}/zz_broken{Path(a.fixture).suffix}"] = Path(a.broken).read_bytes()
        package = make_package(Path(d) / "p.xojo_plugin", files)
        j = package_json(a, package, "--exercise", want_rc=1)
        rows = {e["file"]: e["findings"] for e in j["entries"] if e["folder"] == HOME[a.target]}
        check(rows == {Path(a.fixture).name: [],
                       "zz_broken" + Path(a.fixture).suffix: ["problems", "unbalanced", "differs"]},
              f"rows {rows!r}")
        if a.row["format"] == "pe":
            return  # the stand-in below is a script, which a Windows plugin-host cannot start
        # The package check decides none of a module's findings again: the
        # row follows the report's findings (those a module's run can have),
        # and a report without them is no report it can use.
        script = Path(d) / "fake_host.py"
        script.write_text(FAKE_HOST)
        package = make_package(Path(d) / "q.xojo_plugin", good_package(a))
        pointer = str(a.row["wordBytes"])
        for variant, want, detail in [("with", ["unbalanced", "not-offered"], None),
                                      ("without", ["unloadable"], "without findings")]:
            run_file = Path(d) / f"{variant}.run"
            run_file.write_text("\n".join([sys.executable, str(script), variant, a.target,
                                           pointer]) + "\n")
            j = package_json(a, package, "--host", f"{a.target}={run_file}", want_rc=1)
            row = j["entries"][0] if j["entries"] else {}
            check(row.get("findings") == want, f"{variant}: findings {row.get('findings')!r}")
            check(detail is None or detail in (row.get("detail") or ""),
                  f"{variant}: detail {row.get('detail')!r}")


def case_diff_findings(a):
    # What a run found is no part of the surface: two reports that differ
    # only in it, or one without it (a baseline of schema 3), show no change.
    _, out, _ = run(a, a.fixture, "--json")
    j = json.loads(out)
    with tempfile.TemporaryDirectory() as d:
        paths = []
        for name, findings in [("a", []), ("b", ["problems", "fault"]), ("c", None)]:
            k = dict(j, findings=findings)
            if findings is None:
                del k["findings"]
                k["schema"] = 3
            paths.append(Path(d) / f"{name}.json")
            paths[-1].write_text(json.dumps(k))
        for x, y in [(0, 1), (1, 0), (2, 1)]:
            rc, out, err = run(a, "diff", str(paths[x]), str(paths[y]))
            check(rc == 0 and "no changes" in out, f"diff {x} {y}: {rc} {out!r} {err!r}")


def case_help_schema(a):
    # --help names the schema the report writes.
    import re
    _, help_text, _ = run(a, "--help")
    named = re.findall(r'"schema": (\d+)', help_text)
    j = report(a, a.fixture)
    check(named == [str(j["schema"])], f"--help names schema {named!r}, the report writes "
                                       f"{j['schema']!r}")



def case_version(a):
    # --version: the version file's version, the commit of the tree when it
    # is a checkout, and the schemas the reports really carry.
    import re
    root = Path(__file__).resolve().parents[2]
    rc, out, err = run(a, "--version")
    m = re.fullmatch(r"plugin-host (\S+) \(commit (\S+); JSON schemas: module report (\d+), "
                     r"package report (\d+), diff (\d+)\)\n", out)
    if not check(rc == 0 and m is not None, f"--version: {rc} {out!r} {err!r}"):
        return
    version = (root / "testhost" / "VERSION").read_text().split()[0]
    check(m[1] == version, f"--version says {m[1]}, testhost/VERSION {version}")
    head = subprocess.run(["git", "-C", str(root), "rev-parse", "HEAD"], capture_output=True,
                          text=True)
    if head.returncode == 0 and (root / ".git").exists():
        check(m[2] == head.stdout.strip()[:12], f"--version's commit {m[2]}, HEAD {head.stdout}")
    else:
        skip("--version's commit", "the source tree is not a git checkout")
    check(int(m[3]) == report(a, a.fixture)["schema"], f"module schema {m[3]}")
    with tempfile.TemporaryDirectory() as d:
        old = Path(d) / "old.json"
        old.write_text(json.dumps(OLD_REPORT))
        _, diffed, _ = run(a, "diff", str(old), str(old), "--json")
        check(int(m[5]) == json.loads(diffed)["schema"], f"diff schema {m[5]}: {diffed[:200]!r}")

# The checks, as docs/plugin-host.md describes them: name, scope, on by
# default, status when found.
CHECKS = [("layout", "package", True, "failed"), ("problems", "module", True, "failed"),
          ("unbalanced", "module", True, "failed"), ("not-offered", "module", False, "warning"),
          ("fault", "module", True, "crashed"), ("unloadable", "package", True, "failed"),
          ("no-runner", "package", True, "skipped"), ("differs", "package", True, "failed"),
          ("empty", "module", True, "failed"),
          ("not-run", "package", False, "skipped"), ("nothing-run", "package", True, "failed"),
          ("palette-picture", "package", False, "warning"),
          ("ended", "module", True, "crashed"),
          ("not-selected", "package", False, "skipped")]


def case_list_checks(a):
    rc, out, err = run(a, "--list-checks", "--json")
    check(rc == 0 and err == "", f"--list-checks --json: {rc} {err!r}")
    try:
        listed = json.loads(out)
    except ValueError:
        check(False, f"--list-checks --json is not JSON: {out[:300]!r}")
        return
    check([(c["name"], c["scope"], c["default"], c["status"]) for c in listed] == CHECKS,
          f"checks {listed!r}")
    check(all(sorted(c) == ["default", "description", "name", "scope", "status"] and
              c["description"] for c in listed), "each check's keys")
    # As text: a head and a line per check, each column starting where its head does.
    rc, out, err = run(a, "--list-checks")
    lines = out.rstrip("\n").split("\n")
    check(rc == 0 and err == "" and len(lines) == 1 + len(CHECKS), f"text: {rc} {out!r} {err!r}")
    heads = ["check", "scope", "default", "when found", "description"]
    starts = [lines[0].find(h) for h in heads]
    check(starts[0] == 0 and starts == sorted(starts), f"head {lines[0]!r}")
    for line, (name, scope, on, status), c in zip(lines[1:], CHECKS, listed):
        cells = [name, scope, "on" if on else "off", status, c["description"]]
        check(all(line[at:at + len(cell)] == cell and (at == 0 or line[at - 1] == " ")
                  for at, cell in zip(starts, cells)), f"line {line!r}")
    # The findings --fail-on takes in each mode are these names.
    with tempfile.TemporaryDirectory() as d:
        package = make_package(Path(d) / "p.xojo_plugin", good_package(a))
        for target, names in [(a.fixture, [n for n, scope, _, _ in CHECKS if scope == "module"]),
                              (package, [n for n, _, _, _ in CHECKS])]:
            rc, _, err = run(a, target, "--fail-on", "bogus")
            check(rc == 2 and
                  err.rstrip().endswith("known: all, none, default, " + ", ".join(names)),
                  f"--fail-on names: {err!r}")


def case_fault_references(a):
    # After a fault that ends the run the report gives no verdict on
    # references in any form.
    m = a.modules["ph_fault_startup"]
    j = faulted(a, m, "--withhold", "RegisterPluginVersion", phase="start-up")
    check(j["references"]["balanced"] is None and j["references"]["explainedBy"] == [],
          f"references {j['references']!r}")
    rc, html, _ = run(a, m, "--html", "--withhold", "RegisterPluginVersion")
    check(rc == 3 and "not balanced" not in html and "balanced" not in html.lower().replace(
        "unbalanced", ""), "HTML says nothing of balance")
    rc, text, _ = run(a, m, "--exercise", "--withhold", "RegisterPluginVersion")
    check("references at the fault: live" in text and "NOT BALANCED" not in text and
          "references balanced" not in text, "text: counts only")


def raw(a, *extra):
    p = subprocess.run(a.command + list(extra), capture_output=True, timeout=300)
    note_run(a.command + list(extra), p.returncode, p.stdout.decode("utf-8", "replace"),
             p.stderr.decode("utf-8", "replace"))
    return p.returncode, p.stdout


def first_difference(one, other):
    """Where two runs' (exit status, output) part, and what each has there."""
    if one[0] != other[0]:
        return f"exit {one[0]} and {other[0]}"
    at = next((k for k, (x, y) in enumerate(zip(one[1], other[1])) if x != y),
              min(len(one[1]), len(other[1])))
    return (f"{len(one[1])} and {len(other[1])} bytes, from byte {at}: "
            f"{one[1][max(0, at - 100):at + 200]!r} and {other[1][max(0, at - 100):at + 200]!r}")


# A diff of two fixed reports, byte for byte, as every target must print it.
WANT_DIFF_TEXT = (
    "modules of two targets: linux-x86-64 (old) and windows-x86 (new); what depends on the "
    "target is not compared\n"
    "old  old.json\n"
    "new  new.json\n"
    "\n"
    "changes 8: 4 breaking, 4 compatible\n"
    "  breaking    removed  class A, constant \"kSize = 3\"\n"
    "  compatible  added    class A, constant \"kSize = 4\"\n"
    "  breaking    removed  class A, method \"g\"\n"
    "  compatible  added    class A, method \"h as string\"\n"
    "  breaking    changed  class B: flags 0 -> 1\n"
    "  breaking    changed  class B: superclass \"A\" -> \"C\"\n"
    "  compatible  added    class D\n"
    "  compatible  added    module M\n")


def case_stable_bytes(a):
    # The same report twice gives the same bytes (natively the loader puts the
    # module at another address each run), lines end in LF on every target.
    for extra in [[], ["--json"], ["--exercise"], ["--exercise", "--json"], ["--html"]]:
        runs = [raw(a, a.fixture, *extra) for _ in range(2)]
        check(runs[0] == runs[1], f"{extra}: two runs differ: {first_difference(*runs)}")
        check(b"\r" not in runs[0][1], f"{extra}: CR in the output")
    rc, out = raw(a, "--help")
    check(rc == 0 and b"\r" not in out, "--help: LF only")
    # On two targets: the diff of two fixed reports is these bytes everywhere.
    with tempfile.TemporaryDirectory() as d:
        (Path(d) / "old.json").write_text(json.dumps(OLD_REPORT))
        (Path(d) / "new.json").write_text(json.dumps(NEW_REPORT))
        p = subprocess.run(a.command + ["diff", "old.json", "new.json"], capture_output=True,
                           timeout=300, cwd=d)
        check(p.stdout == WANT_DIFF_TEXT.encode(), f"diff bytes: {p.stdout!r}")
        p = subprocess.run(a.command + ["diff", "old.json", "new.json", "--json"],
                           capture_output=True, timeout=300, cwd=d)
        j = json.loads(p.stdout)
        check(list(j) == sorted(j) and all(list(c) == sorted(c) for c in j["changes"]),
              "JSON keys in sorted order")
        check(b"\r" not in p.stdout, "diff JSON: LF only")
        # A package report twice: the same bytes, and no temporary path in it.
        package = make_zip(Path(d) / "p.xojo_plugin", good_package(a))
        runs = [raw(a, package, "--json") for _ in range(2)]
        check(runs[0] == runs[1] and b"\r" not in runs[0][1],
              f"package report twice: {first_difference(*runs)}")
        check(b"plugin-host-package" not in runs[0][1] and b"fakehost-" not in runs[0][1],
              "no temporary path in the package report")


def to_closed_pipe(a, extra):
    """plugin-host writing into a pipe whose reader has gone: exit 2, and a
    line that names standard output, not an end by a signal."""
    import os
    read, write = os.pipe()
    os.close(read)
    try:
        p = subprocess.run(a.command + extra, stdout=write, stderr=subprocess.PIPE, timeout=300)
    finally:
        os.close(write)
    check(p.returncode == 2 and b"standard output" in p.stderr,
          f"{extra} | (closed): {p.returncode} {p.stderr!r}")


def case_output_errors(a):
    # Output that cannot be written is exit 2 for every output, --help included.
    with tempfile.TemporaryDirectory() as d:
        (Path(d) / "r.json").write_text(json.dumps(OLD_REPORT))
        package = make_package(Path(d) / "p.xojo_plugin", good_package(a))
        nowhere = str(Path(d) / "no" / "such" / "file")
        for extra in [["--help"], [a.fixture], [a.fixture, "--json"], [a.fixture, "--html"],
                      [package], ["diff", str(Path(d) / "r.json"), str(Path(d) / "r.json")]]:
            usage_error(a, extra + ["--output", nowhere], "cannot write")
            to_full_device(a, extra)
            to_closed_pipe(a, extra)


def case_unicode_path(a):
    # A path outside any ANSI code page reaches the loader whole.
    with tempfile.TemporaryDirectory() as d:
        folder = Path(d) / "Ωmega dir"
        folder.mkdir()
        module = folder / ("modüle" + Path(a.fixture).suffix)
        module.write_bytes(Path(a.fixture).read_bytes())
        j = report(a, str(module))
        check(j["module"] == str(module), f"module {j['module']!r}")
        check([c["name"] for c in j["classes"]] == ["FixtureQVX", "FixtureChildQVX"], "classes")
        out = folder / "répört.json"
        rc, _, err = run(a, str(module), "--json", "--output", str(out))
        check(rc == 0 and out.exists(), f"--output to a Unicode name: {rc} {err!r}")
        usage_error(a, [str(folder / "nöne.so")], "nöne.so")
        package = make_package(folder / "pâckage.xojo_plugin", good_package(a))
        j = package_json(a, package)
        check(j["package"] == package and all(e["findings"] == [] for e in j["entries"]),
              f"package under a Unicode name: {j['entries']!r}")


# --- Packages as untrusted input ------------------------------------------------

def raw_zip(path, entries):
    """A zip archive of stored entries [(name as bytes, data)], names written as
    given (zipfile cuts a name at NUL and rewrites separators)."""
    import struct
    import zlib
    local, central = b"", b""
    for name, data in entries:
        crc = zlib.crc32(data)
        head = struct.pack("<IHHHHHIIIHH", 0x04034b50, 20, 0, 0, 0, 0, crc, len(data), len(data),
                           len(name), 0)
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014b50, 20, 20, 0, 0, 0, 0, crc,
                               len(data), len(data), len(name), 0, 0, 0, 0, 0, len(local)) + name
        local += head + name + data
    end = struct.pack("<IHHHHIIH", 0x06054b50, 0, 0, len(entries), len(entries), len(central),
                      len(local), 0)
    Path(path).write_bytes(local + central + end)
    return str(path)


def layout_line(j, *parts):
    """The layout problem that holds every one of `parts`, or None."""
    return next((l for l in j["layout"] if all(p in l for p in parts)), None)


def case_package_entry_names(a):
    # Each entry whose name could be written outside the scratch folder, or
    # name a device or another file, is a layout problem naming it, and is
    # not written anywhere; the rest of the package is checked as usual.
    data = Path(a.fixture).read_bytes()
    with tempfile.TemporaryDirectory() as d:
        here = Path(d) / "cwd"
        here.mkdir()
        escaped = Path(d) / "escaped"
        # Under Wine, drive Z: is the root of this machine's file system.
        rows = [("../escaped", "a '..' part"),
                ("P/../../escaped", "a '..' part"),
                (str(escaped), "an absolute path"),
                ("Z:" + str(escaped), "a drive or stream"),
                ("c:/escaped", "a drive or stream"),
                ("C:escaped", "a drive or stream"),
                ("P\\..\\..\\escaped", "a backslash"),
                ("P/Build Resources/nul", "a device name ('nul')"),
                ("P/Build Resources/COM1.so", "a device name ('COM1.so')"),
                ("P/IDE Resources/Help/index.html:stream", "a drive or stream"),
                ("P/a\x1b[31mred", "a control character"),
                ("P/what?.txt", "a character Windows refuses ('?')"),
                ("P/dot.", "ending in a dot or a space"),
                ("P//twice", "an empty folder name")]
        for name, why in rows:
            files = good_package(a, "P")
            entries = [(n.encode(), b) for n, b in sorted(files.items())]
            package = raw_zip(Path(d) / "p.xojo_plugin", entries + [(name.encode(), data)])
            rc, out, err = run(a, package, "--json", cwd=str(here))
            check(rc == 1, f"{name!r}: exit {rc}, want 1; {err[-300:]!r}")
            try:
                j = json.loads(out)
            except ValueError:
                check(False, f"{name!r}: not JSON: {out[:200]!r}")
                continue
            line = layout_line(j, f"'{name}'", why, "not unpacked")
            check(line is not None, f"{name!r}: no layout problem saying {why!r}: {j['layout']!r}")
            check(name not in [e["path"] for e in j["entries"]], f"{name!r}: read as an entry")
            good = [e for e in j["entries"] if e["findings"] == []]
            check(len(good) == len([n for n in files if "/Build Resources/" in n]),
                  f"{name!r}: the package's modules not checked: {j['entries']!r}")
            check(not escaped.exists(), f"{name!r}: written to {escaped}")
            check(list(here.iterdir()) == [], f"{name!r}: written to the current folder: "
                  f"{list(here.iterdir())!r}")


def case_package_duplicate_names(a):
    # Two entries that a system reads as one file: both named in one layout
    # problem, the first read, and its row failing on the layout.
    data = Path(a.fixture).read_bytes()
    file = Path(a.fixture).name
    home = f"P/Build Resources/{HOME[a.target]}"
    module = f"{home}/{file}"
    upper = f"{home}/{file.upper()}"
    rows = [(module, "is in the package twice"),
            (upper, "differ only in case"),
            (module + "\0x", "a NUL byte ends a name"),
            (module + ".", "Windows reads the names alike"),
            (f"P/build resources/{HOME[a.target]}/{file}", "differ only in case"),
            (f"{module}/inside", "both a file and a folder")]
    with tempfile.TemporaryDirectory() as d:
        for second, why in rows:
            files = good_package(a, "P")
            entries = [(n.encode(), b) for n, b in sorted(files.items())]
            entries.insert(entries.index((module.encode(), data)) + 1, (second.encode(), data))
            package = raw_zip(Path(d) / "p.xojo_plugin", entries)
            j = package_json(a, package, want_rc=1)
            line = layout_line(j, f"'{second}'", why, "not unpacked")
            check(line is not None, f"{second!r}: no layout problem saying {why!r}: {j['layout']!r}")
            check(line is not None and f"'{module}'" in line,
                  f"{second!r}: the problem does not name {module!r}: {line!r}")
            row = [e for e in j["entries"] if e["path"] == module]
            check(len(row) == 1 and "layout" in row[0]["findings"],
                  f"{second!r}: the module read is not failed on the layout: {row!r}")
            check(second == module or second not in [e["path"] for e in j["entries"]],
                  f"{second!r}: read as well")


def case_package_folder_entries(a):
    # A folder package's links are followed only inside the package and named
    # by their names in it; a link out of it, a loop, a link to nothing, a
    # FIFO or a socket is a layout problem naming it, and nothing waits on it.
    import os
    import socket
    if a.row["format"] != "elf":
        skip("folder entries", "under Wine, links of this machine's file system look like what "
             "they link to, and it has no FIFOs or sockets to show the Windows build")
        return
    skip("a device in a package folder", "making a device node needs privileges the tests lack")
    file = Path(a.fixture).name
    home = f"P/Build Resources/{HOME[a.target]}"
    other = "Linux ARM" if HOME[a.target] != "Linux ARM" else "Linux x86-64"

    def link(to):
        return lambda p: p.symlink_to(to)

    def fifo(p):
        os.mkfifo(p)

    def sock(p):
        s = socket.socket(socket.AF_UNIX)
        s.bind(str(p))
        s.close()

    # (name in the package, how it is made, what the problem says or None)
    rows = [(f"{home}/alias.so", link(file), None),
            (f"{home}/out.so", link(a.fixture), "is a link out of the package"),
            (f"P/Build Resources/{other}", link("/"), "is a link out of the package"),
            (f"{home}/up", link("../../../.."), "is a link out of the package"),
            (f"{home}/loop", link("."), "a folder that holds it: a loop"),
            ("P/IDE Resources/top", link("../.."), "a folder that holds it: a loop"),
            ("P/IDE Resources/Help/gone.html", link("nothing.html"), "is a link to nothing"),
            (f"{home}/fifo.so", fifo, "is a FIFO, not a file"),
            (f"{home}/sock.so", sock, "is a socket, not a file"),
            (f"{home}/{file.upper()}", lambda p: p.write_bytes(Path(a.fixture).read_bytes()),
             "differ only in case")]
    with tempfile.TemporaryDirectory() as d:
        for n, (name, make, why) in enumerate(rows):
            root = Path(d) / f"p{n}.xojo_plugin"
            make_package(root, good_package(a, "P"))
            make(root / name)
            rc, out, err = run(a, str(root), "--json")
            try:
                j = json.loads(out)
            except ValueError:
                check(False, f"{name}: not JSON: {out[:200]!r} {err[-300:]!r}")
                continue
            paths = [e["path"] for e in j["entries"]]
            if why is None:
                rows_ = [e for e in j["entries"] if e["path"] == name]
                check(rc == 0 and j["layout"] == [], f"{name}: exit {rc}, layout {j['layout']!r}")
                check(len(rows_) == 1 and rows_[0]["link"] == f"{home}/{file}" and
                      rows_[0]["findings"] == [], f"{name}: its row {rows_!r}")
                continue
            check(rc == 1, f"{name}: exit {rc}, want 1; {err[-300:]!r}")
            line = layout_line(j, f"'{name}'", why, "not read")
            check(line is not None, f"{name}: no layout problem saying {why!r}: {j['layout']!r}")
            if why == "differ only in case":
                # The names in their order: the first read, the second named beside it.
                first, second = sorted([name, f"{home}/{file}"])
                line = layout_line(j, f"'{second}' and '{first}'", why, "not read")
                check(line is not None, f"{name}: no problem naming both: {j['layout']!r}")
                rows_ = [e for e in j["entries"] if e["path"] in (name, f"{home}/{file}")]
                check(len(rows_) == 1 and rows_[0]["path"] == first and
                      "layout" in rows_[0]["findings"], f"{name}: rows {rows_!r}")
                continue
            check(name not in paths and not any(p.startswith(name + "/") for p in paths),
                  f"{name}: read: {paths!r}")
            check(f"{home}/{file}" in paths, f"{name}: the package's module not read: {paths!r}")


def stand_in_host(path, body):
    """A shell script standing in for a module's plugin-host: it answers
    package mode's first question to each host (--list-checks --json) as a
    working one would, and runs `body` for each module."""
    import os
    Path(path).write_text("#!/bin/sh\n"
                          "if [ \"$1\" = --list-checks ]; then echo '[]'; exit 0; fi\n"
                          + body + "\n")
    os.chmod(path, 0o755)
    return str(path)


def case_package_jobs(a):
    # -j N: no more than N modules' plugin-hosts run at once. Each stand-in
    # host writes a line as it starts and as it ends; the lines' order says
    # how many ran at once.
    if a.row["format"] != "elf":
        skip("package -j", "the stand-in plugin-host is a shell script, which the Windows "
             "build does not start")
        return
    data = Path(a.fixture).read_bytes()
    with tempfile.TemporaryDirectory() as d:
        files = {f"P/Build Resources/{HOME[a.target]}/m{n}.so": data for n in range(6)}
        package = make_package(Path(d) / "p.xojo_plugin", files)
        log = Path(d) / "log"
        host = stand_in_host(Path(d) / "host.sh",
                             f"echo start >> '{log}'; sleep 0.2; echo end >> '{log}'")
        for jobs in (["-j", "1"], ["--jobs", "2"], ["--jobs=3"]):
            log.write_text("")
            rc, out, err = run(a, package, "--json", "--host", f"{a.target}={host}", *jobs)
            lines = log.read_text().split()
            running, most = 0, 0
            for l in lines:
                running += 1 if l == "start" else -1
                most = max(most, running)
            want = int(jobs[-1].split("=")[-1])
            check(lines.count("start") == 6 and lines.count("end") == 6,
                  f"{jobs}: not every module started and ended: {lines!r} {err[-300:]!r}")
            check(most <= want, f"{jobs}: {most} ran at once: {lines!r}")
        for bad in (["-j", "0"], ["--jobs", "x"], ["--jobs", "-2"]):
            usage_error(a, [package] + bad, "--jobs")


def case_package_host_start_fails(a):
    # A module's plugin-host that ends with a failure having printed nothing
    # at all never ran (plugin-host always writes a report or its line; Wine
    # ends a process so as it starts, now and then): it is started once more.
    # One that said something is taken as it ended.
    if a.row["format"] != "elf":
        skip("host start fails", "the stand-in plugin-host is a shell script, which the Windows "
             "build does not start")
        return
    import shlex
    real = " ".join(shlex.quote(w) for w in a.command)
    with tempfile.TemporaryDirectory() as d:
        package = make_package(Path(d) / "p.xojo_plugin",
                               {f"P/Build Resources/{HOME[a.target]}/{Path(a.fixture).name}":
                                Path(a.fixture).read_bytes()})
        runs = Path(d) / "runs"
        # the stand-in's body, the row's findings, its detail, the module runs started
        rows = [(f"[ -s '{runs}' ] || {{ echo x >> '{runs}'; exit 1; }}; echo x >> '{runs}'; "
                 f"exec {real} \"$@\"", [], None, 2),
                (f"echo x >> '{runs}'; exit 1", ["unloadable"], "exit 1, no report", 2),
                (f"echo x >> '{runs}'; echo 'plugin-host: out of luck' >&2; exit 1",
                 ["unloadable"], "out of luck", 1)]
        for body, findings, detail, started in rows:
            runs.write_text("")
            host = stand_in_host(Path(d) / "host.sh", body)
            j = package_json(a, package, "--host", f"{a.target}={host}",
                             want_rc=1 if findings else 0)
            e = j["entries"][0]
            check(e["findings"] == findings and (detail or "") in (e["detail"] or ""),
                  f"{body}: row {e['findings']!r} {e['detail']!r}")
            check(detail is not None or e["detail"] is None, f"{body}: detail {e['detail']!r}")
            n = len(runs.read_text().split())
            check(n == started, f"{body}: started {n} times, want {started}")


def case_package_output_cap(a):
    # A module's plugin-host that prints without end is ended at the output
    # cap, and its row says so; what it printed is not taken for a report.
    if a.row["format"] != "elf":
        skip("output cap", "the stand-in plugin-host is a shell script, which the Windows "
             "build does not start")
        return
    with tempfile.TemporaryDirectory() as d:
        package = make_package(Path(d) / "p.xojo_plugin", good_package(a))
        rows = [("yes '{\"schema\": 5, \"findings\": []}'", "printed more than 16 MiB"),
                ("yes 'noise' >&2", "printed more than 16 MiB")]
        for body, why in rows:
            host = stand_in_host(Path(d) / "host.sh", body)
            j = package_json(a, package, "--host", f"{a.target}={host}", want_rc=1)
            for e in j["entries"]:
                check(e["findings"] == ["unloadable"] and why in (e["detail"] or ""),
                      f"{body}: row {e['findings']!r} {e['detail']!r}")


def case_package_limits(a):
    # What an archive may hold, from its directory, before anything is
    # unpacked; --max-unpacked moves the bound. Each refusal is one line.
    import struct
    import zlib
    data = Path(a.fixture).read_bytes()
    with tempfile.TemporaryDirectory() as d:
        good = make_zip(Path(d) / "good.xojo_plugin", good_package(a))
        # 300 MiB of zeros in one entry: a few hundred kilobytes packed.
        bomb = Path(d) / "bomb.xojo_plugin"
        z = zlib.compressobj(9, zlib.DEFLATED, -15)
        chunk = bytes(1 << 20)
        packed = b"".join(z.compress(chunk) for _ in range(300)) + z.flush()
        crc = 0
        for _ in range(300):
            crc = zlib.crc32(chunk, crc)
        name = b"P/Build Resources/zeros"
        size = 300 << 20
        local = struct.pack("<IHHHHHIIIHH", 0x04034b50, 20, 0, 8, 0, 0, crc, len(packed), size,
                            len(name), 0) + name + packed
        central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014b50, 20, 20, 0, 8, 0, 0, crc,
                              len(packed), size, len(name), 0, 0, 0, 0, 0, 0) + name
        bomb.write_bytes(local + central + struct.pack("<IHHHHIIH", 0x06054b50, 0, 0, 1, 1,
                                                       len(central), len(local), 0))
        # Many directory entries that share one local entry.
        shared = Path(d) / "shared.xojo_plugin"
        central = b"".join(
            struct.pack("<IHHHHHHIIIHHHHHII", 0x02014b50, 20, 20, 0, 0, 0, 0, zlib.crc32(data),
                        len(data), len(data), len(n), 0, 0, 0, 0, 0, 0) + n
            for n in (f"P/Build Resources/{HOME[a.target]}/m{k}.so".encode() for k in range(300)))
        first = f"P/Build Resources/{HOME[a.target]}/m0.so".encode()
        local = struct.pack("<IHHHHHIIIHH", 0x04034b50, 20, 0, 0, 0, 0, zlib.crc32(data), len(data),
                            len(data), len(first), 0) + first + data
        shared.write_bytes(local + central + struct.pack("<IHHHHIIH", 0x06054b50, 0, 0, 300, 300,
                                                         len(central), len(local), 0))
        # An archive of 2 MiB that cannot be packed smaller.
        import os
        big = make_zip(Path(d) / "big.xojo_plugin",
                       dict(good_package(a), **{"P/IDE Resources/Help/big": os.urandom(2 << 20)}))
        # (package, options, exit code, what the one line says)
        rows = [(str(bomb), [], 2, "an entry may have 256 MiB"),
                (str(bomb), ["--max-unpacked", "512M"], 2, "an entry may have 128 MiB"),
                (str(bomb), ["--max-unpacked", "100M"], 2, "an entry may have 25 MiB"),
                (big, ["--max-unpacked", "1K"], 2, "more than its 1024 unpacked bytes"),
                (str(shared), [], 2, "overlap"),
                (good, ["--max-unpacked", "1K"], 2, "may have 256 bytes"),
                (good, ["--max-unpacked", "64M"], 0, None),
                (good, [], 0, None)]
        for package, extra, rc, mention in rows:
            if rc == 2:
                usage_error(a, [package] + extra, mention)
            else:
                j = package_json(a, package, *extra)
                check(j["layout"] == [] and all(e["findings"] == [] for e in j["entries"]),
                      f"{extra}: {j['layout']!r} {j['entries']!r}")
        for bad in ("0", "1T", "-1", "x", "4GB", "99999999999999999999"):
            usage_error(a, [good, "--max-unpacked", bad], "--max-unpacked")


def case_diff_inputs(a):
    # diff reads regular files only, and a report of at most 16 MiB: a FIFO,
    # a device, a socket or a larger file is one line and exit 2, on either side.
    import os
    import socket
    with tempfile.TemporaryDirectory() as d:
        report_file = Path(d) / "r.json"
        report_file.write_text(json.dumps(OLD_REPORT))
        large = Path(d) / "large.json"
        with open(large, "wb") as f:
            f.write(b"{" + b" " * ((16 << 20) + 1) + b"}")
        rows = [(str(large), "larger than 16 MiB")]
        if a.row["format"] == "elf":
            fifo = Path(d) / "fifo.json"
            os.mkfifo(fifo)
            sock = Path(d) / "sock.json"
            s = socket.socket(socket.AF_UNIX)
            s.bind(str(sock))
            rows += [(str(fifo), "is a FIFO"), ("/dev/zero", "is a character device"),
                     ("/dev/null", "is a character device"), (str(sock), "is a socket")]
        else:
            skip("diff of a FIFO, device or socket", "the Windows build under Wine sees this "
                 "machine's FIFOs, devices and sockets through Wine's own file layer")
        for path, why in rows:
            usage_error(a, ["diff", path, str(report_file)], why)
            usage_error(a, ["diff", str(report_file), path], why)
        # At the bound, a report is read.
        fits = Path(d) / "fits.json"
        text = json.dumps(OLD_REPORT)
        fits.write_text(text + " " * ((16 << 20) - len(text)))
        rc, out, err = run(a, "diff", str(fits), str(report_file))
        check(rc == 0 and "no changes" in out, f"a report of 16 MiB: exit {rc} {err[-300:]!r}")


def case_report_schemas(a):
    # A report is read only in a schema this plugin-host knows: module reports
    # of schema 3 to its own, package reports of schema 1 to its own. Any other is one
    # line that says the schema and what is known.
    current = report(a, a.fixture)["schema"]
    known = f"module reports of schema 3 to {current}"
    with tempfile.TemporaryDirectory() as d:
        base = Path(d) / "base.json"
        base.write_text(json.dumps(OLD_REPORT))
        rows = [(3, None), (current, None), (2, "a report of schema 2"),
                (current + 1, f"a report of schema {current + 1}"),
                ("4", 'a report of schema "4"'), ("absent", "a report of schema none"),
                (None, "a report of schema none")]
        for schema, want in rows:
            r = dict(OLD_REPORT)
            if schema == "absent":
                del r["schema"]
            else:
                r["schema"] = schema
            other = Path(d) / "other.json"
            other.write_text(json.dumps(r))
            if want is None:
                rc, out, err = run(a, "diff", str(base), str(other))
                check(rc == 0 and "no changes" in out, f"schema {schema!r}: {rc} {err!r}")
                continue
            for pair in ([str(other), str(base)], [str(base), str(other)]):
                usage_error(a, ["diff"] + pair, want)
                usage_error(a, ["diff"] + pair, known)
        package = Path(d) / "package.json"
        package.write_text(json.dumps({"schema": 4, "entries": [], "layout": [], "surface": None}))
        usage_error(a, ["diff", str(package), str(base)],
                    "a package report of schema 4; this plugin-host reads package reports of "
                    "schema 1 to 3")
        # A module's plugin-host that writes a report of another schema.
        if a.row["format"] != "elf":
            skip("package mode, a report of schema 99", "the stand-in plugin-host is a shell "
                 "script, which the Windows build does not start")
            return
        r = dict(OLD_REPORT, schema=99, findings=[])
        host = stand_in_host(Path(d) / "host.sh", f"echo '{json.dumps(r)}'")
        archive = make_zip(Path(d) / "p.xojo_plugin", good_package(a))
        j = package_json(a, archive, "--host", f"{a.target}={host}", want_rc=1)
        for e in j["entries"]:
            check(e["findings"] == ["unloadable"] and
                  f"its plugin-host wrote a report of schema 99; this plugin-host reads {known}"
                  == e["detail"], f"schema 99: row {e['findings']!r} {e['detail']!r}")


def case_control_bytes_shown(a):
    # Names that hold control characters reach the terminal written out, in
    # package mode's text and in diff's; the JSON escapes them as JSON does.
    with tempfile.TemporaryDirectory() as d:
        files = good_package(a, "P")
        entries = [(n.encode(), b) for n, b in sorted(files.items())]
        rows = [(b"P/a\x1b[2Jb", "P/a\\x1b[2Jb"), (b"P/bell\x07", "P/bell\\x07"),
                (b"P/new\nline", "P/new\\x0aline"), (b"P/csi\xc2\x9b" + b"2J", "P/csi\\u009b2J")]
        for name, shown in rows:
            package = raw_zip(Path(d) / "p.xojo_plugin", entries + [(name, b"x")])
            rc, out = raw(a, package)
            check(rc == 1, f"{name!r}: exit {rc}")
            text = out.decode("utf-8", "replace")
            check(shown in text, f"{name!r}: not shown as {shown!r}: {text[-600:]!r}")
            check(not any(c < 0x20 and c != 0x0a for c in out) and b"\xc2\x9b" not in out,
                  f"{name!r}: a control character in the text: {out[-400:]!r}")
        old = Path(d) / "old.json"
        new = Path(d) / "new.json"
        old.write_text(json.dumps(OLD_REPORT))
        changed = json.loads(json.dumps(OLD_REPORT))
        changed["classes"][0]["name"] = "A\x1b]0;title\x07"
        new.write_text(json.dumps(changed))
        rc, out = raw(a, "diff", str(old), str(new))
        text = out.decode("utf-8", "replace")
        check(rc == 1 and "added    class A\\x1b]0;title\\x07" in text,
              f"diff: exit {rc}: {text!r}")
        check(not any(c < 0x20 and c != 0x0a for c in out), f"diff: a control character: {out!r}")


# --- No empty success ------------------------------------------------------------

def case_empty_results(a):
    """A run that found nothing to check is no success: a start-up that
    registers nothing, and a pattern of --only or --skip that names nothing."""
    empty, m = a.modules["ph_sdk_empty"], a.fixture
    # (arguments, exit code, findings): "empty" is on by default, in "all",
    # and can be taken away; a null look-up or a fault at start-up is not it.
    for extra, want_rc, want in [
            ([empty], 1, ["empty"]),
            ([empty, "--fail-on", "all"], 1, ["empty"]),
            ([empty, "--exercise"], 1, ["empty"]),
            ([empty, "--fail-on", "default,-empty"], 0, ["empty"]),
            ([empty, "--fail-on", "empty"], 1, ["empty"]),
            ([empty, "--null-lookup"], 0, []),
            ([m], 0, []),
            ([m, "--null-lookup"], 0, [])]:
        j = report(a, *extra, want_rc=want_rc)
        check(j["findings"] == want, f"{extra}: findings {j['findings']!r}, want {want!r}")
    j = faulted(a, a.modules["ph_fault_startup"], "--withhold", "RegisterPluginVersion",
                phase="start-up")
    check("empty" not in j["findings"], f"a fault at start-up: {j['findings']!r}")
    rc, out, _ = run(a, empty)
    check(rc == 1 and "\nregistrations     none\n" in out, f"text: {rc} {out!r}")
    check("registrations " not in run(a, m)[1], "a module that registers says no 'none'")
    # Patterns of --only and --skip: (options, members called, exit code),
    # each member a (class, member) of fixture_module.cpp's two classes, in
    # any letter case. A class whose constructor is skipped is a problem.
    child = [("FixtureChildQVX", "Twice"), ("FixtureChildQVX", "Constructor")]
    for extra, want, want_rc in [
            (["--only", "fixtureqvx.twice"], [("FixtureQVX", "Twice")], 0),
            (["--only", "FIXTURECHILDQVX.TWICE"], [("FixtureChildQVX", "Twice")], 0),
            (["--only", "FixtureChildQVX.*"], child, 0),
            (["--only", "fixturechildqvx"], child, 0),
            (["--only", "FixtureQVX.Twice", "--only", "FixtureChildQVX.twice"],
             [("FixtureQVX", "Twice"), ("FixtureChildQVX", "Twice")], 0),
            (["--skip", "fixtureqvx.*"], child, 1),
            (["--skip", "FIXTUREQVX", "--skip", "fixtureChildQVX.twice"],
             [("FixtureChildQVX", "Constructor")], 1),
            (["--only", "FixtureChildQVX", "--skip", "FixtureChildQVX.TWICE"],
             [("FixtureChildQVX", "Constructor")], 0)]:
        j = report(a, m, "--exercise", *extra, want_rc=want_rc)
        called = []
        for c in j["exercise"]:
            if (c["class"], c["member"]) not in called:
                called.append((c["class"], c["member"]))
        check(called == want, f"{extra}: called {called!r}, want {want!r}")
        skipped_constructor = [p for p in j["problems"] if "constructor is not called" in p]
        check(len(skipped_constructor) == want_rc, f"{extra}: problems {j['problems']!r}")
    # A pattern that names nothing: exit 2, naming it, before any member is
    # called; one of two that matches nothing is enough.
    for option, pattern in [("--only", "FixtureQVX.Nope"), ("--only", "NoSuchQVX.*"),
                            ("--only", "NoSuchQVX"), ("--only", "Fixture"),
                            ("--only", "FixtureQVX.Twic"), ("--skip", "FixtureQVX.Twice.x"),
                            ("--skip", "fixtureqvx.nope")]:
        usage_error(a, [m, "--exercise", "--only", "FixtureQVX.Twice", option, pattern],
                    f"{option} {pattern}: ")
    # What is no pattern at all: refused as such, exit 2.
    for pattern in ["*", ".Twice", "FixtureQVX.", "FixtureQVX.*.Twice", "Fixture*.Twice",
                    "FixtureQVX.T*", "FixtureQVX..Twice", ""]:
        usage_error(a, [m, "--exercise", "--only", pattern], "CLASS.MEMBER, CLASS.* or CLASS")


# --- By-reference arguments of their real size ---------------------------------------

def structure(name, size):
    """A by-reference structure after a call that wrote into it."""
    return {"structure": name, "size": size, "written": True}


def case_byref_sizes(a):
    """fixture_sdk_structures.cpp: each by-reference argument is a buffer of
    its type's size on this target, structures laid out from their fields as
    the target's C compiler lays out the same C structure, with guard bytes
    after it that a member must leave alone."""
    # A Double field is 4-aligned in the System V i386 ABI, 8-aligned on
    # every other target (Windows x86 included).
    double_align = 4 if a.row["format"] == "elf" and a.row["machine"] == "i386" else 8
    record = 256 + 4 + (double_align - 4) + 8  # String * 256, Int32, Double
    j = report(a, a.modules["ph_sdk_structures"], "--exercise")
    calls = {c["member"]: c for c in j["exercise"]}
    # (member, its result's value, its by-reference arguments after the call)
    for member, result, byref in [
            ("Fill", True, [structure("RecordQVX", record)]),
            ("Clear", 4000, [structure("HugeQVX", 4000)]),
            ("Move", None, [structure("RectQVX", 16)]),      # PointQVX inside, and a Double
            ("Turn", 7 + 2, [3]),                             # an Int8 enum: 7 before, 3 after
            ("Widen", True, [0x1234])]:                       # an Int16 cell
        c = calls.get(member)
        if not check(c is not None, f"{member} not called: {sorted(calls)}"):
            continue
        check(c["result"].get("value") == result, f"{member}: result {c['result']!r}")
        check(c["byref"] == byref, f"{member}: byref {c['byref']!r}, want {byref!r}")
    check(j["problems"] == [] and j["references"]["balanced"], f"problems {j['problems']!r}")
    # A structure whose field names a type nobody registered cannot be sized:
    # its member is not called, and the report says why; no problem.
    nc = j["notCalled"]
    check(len(nc) == 1 and nc[0]["member"] == "Place" and nc[0]["call"] == "moduleMethod" and
          "OddQVX" in nc[0]["reason"] and "ElsewhereQVX" in nc[0]["reason"] and
          "'o'" in nc[0]["reason"], f"notCalled {nc!r}")
    rc, out, _ = run(a, a.modules["ph_sdk_structures"], "--exercise")
    check(rc == 0 and "\nnot called\n" in out and "Place(ByRef o As OddQVX)" in out,
          f"text: {rc}")
    # Writing past the buffer is a problem naming the member and the argument.
    j = report(a, a.modules["ph_sdk_structures_overrun"], "--exercise", want_rc=1)
    check(j["problems"] == [
        "StructuresQVX: Spill(ByRef p As PointQVX) (moduleMethod) wrote past its by-reference "
        "argument 'p' (PointQVX, 8 bytes)",
        "StructuresQVX: Stretch(ByRef b As Int8) (moduleMethod) wrote past its by-reference "
        "argument 'b' (Int8, 1 byte)",
        "StructuresQVX: Junk(ByRef s As String) (moduleMethod) left a pointer that is no host "
        "handle in its by-reference argument 's' (String)"], f"problems {j['problems']!r}")
    check([c["member"] for c in j["exercise"]][-3:] == ["Spill", "Stretch", "Junk"],
          "the exercise goes on after each")


# --- The declaration grammar of the interface's examples -----------------------------

def case_sdk_grammar(a):
    """fixture_sdk_grammar.cpp: every declaration reads, and each member gets
    what its declaration says, as its notes tell."""
    j = report(a, a.modules["ph_sdk_grammar"], "--exercise")
    check(j["problems"] == [], f"problems {j['problems']!r}")
    methods = [m["declaration"] for m in j["modules"][0]["methods"]]
    check(len(methods) == 8, f"methods {methods!r}")
    calls = [(c["member"], c["call"]) for c in j["exercise"]]
    check(calls == [("Extension", "moduleMethod"), ("Shout", "moduleMethod"),
                    ("Width", "moduleMethod"), ("Count", "moduleMethod"),
                    ("Pick", "moduleMethod"), ("Pick", "moduleMethodDefaults"),
                    ("Unsigned", "moduleMethod"), ("Length", "moduleMethod"),
                    ("Received", "moduleMethod")], f"calls {calls!r}")
    # What each member received, by the rules of the exercise's arguments:
    # objects nil, String "plugin-host", Integer 7, an Optional's default 3
    # when left out, UInteger 7, OSType (a UInt32) &hFFFFFFFF, CString and
    # WString the standard text's characters.
    notes = j["exercise"][-1]["result"]["value"]["text"]
    check(notes == "Extension:nil Shout:string Width:string=7 Count:string,array Pick:7,7 "
                   "Pick:7,3 Unsigned:7,4294967295 Length:plugin-host,11", f"notes {notes!r}")
    results = {c["member"]: c["result"].get("value") for c in j["exercise"]}
    check(results["Unsigned"] == 7 and results["Length"] == len("plugin-host"),
          f"results {results!r}")


# --- Properties set back; what a module holds --------------------------------------

def case_properties_set_back(a):
    """fixture_sdk_complete.cpp: module and shared properties that keep what
    they are given, strings and objects too, are set back to their first
    answer; what the module still holds at the end is held, not leaked."""
    j = report(a, a.modules["ph_sdk_complete"], "--exercise")
    sets = {(c["class"], c["member"]): c for c in j["exercise"] if c["call"] == "sharedSetter"}

    def text(v):
        return v.get("text") if isinstance(v, dict) else v
    # (class, member, read back after the assignment, kept): strings are
    # assigned "plugin-host", a Boolean the negation of its first answer
    # (Active starts True), an object nil (kept cannot be told).
    for cls, member, read, kept in [
            ("CompleteItemQVX", "Label", "plugin-host", True),
            ("CompleteQVX", "Title", "plugin-host", True),
            ("CompleteQVX", "Motto", "plugin-host", True),
            ("CompleteQVX", "Active", False, True),
            ("CompleteQVX", "Friend", None, None)]:
        c = sets.get((cls, member))
        if check(c is not None, f"{cls}.{member} not set: {sorted(sets)}"):
            check((text(c.get("readBack")), c.get("kept")) == (read, kept),
                  f"{cls}.{member}: read back {c.get('readBack')!r}, kept {c.get('kept')!r}")
    # Title was set back to nil, its first answer, before Describe was called.
    describe = [c for c in j["exercise"] if c["member"] == "Describe"]
    check(len(describe) == 1 and text(describe[0]["result"].get("value")) == "untitled",
          f"Describe {describe!r}")
    # It holds "plain", the first handle it made, and the object it made next.
    refs = j["references"]
    check(refs["balanced"] is True and refs["live"] == 2 and refs["report"] == "" and
          refs["held"] == [{"by": "CompleteQVX.Motto", "handle": "string#1"},
                           {"by": "CompleteQVX.Friend", "handle": "object#2"}],
          f"references {refs!r}")
    rc, out, _ = run(a, a.modules["ph_sdk_complete"], "--exercise")
    check(rc == 0 and "\nreferences balanced, live 2, bad releases 0, held by the module 2\n"
          "held by CompleteQVX.Motto: string#1\nheld by CompleteQVX.Friend: object#2\n" in out,
          f"text: {rc} {out[-400:]!r}")
    # Held is no cover for a leak: Keep keeps one more reference, Drop
    # releases one it never took.
    j = report(a, a.modules["ph_sdk_complete_leaky"], "--exercise", want_rc=1)
    refs = j["references"]
    check(refs["balanced"] is False and refs["badReleases"] == 1 and
          '"plugin-host"' in refs["report"] and len(refs["held"]) == 2, f"references {refs!r}")
    check("unbalanced" in j["findings"], f"findings {j['findings']!r}")


# --- References tied to the calls that made them ----------------------------------

def case_references_tied(a):
    """Every handle left over and every release too many is tied to the call
    under way when it happened."""
    keep = 'CompleteQVX.Keep (moduleMethod "Keep(s as String)")'
    drop = 'CompleteQVX.Drop (moduleMethod "Drop(s as String)")'
    # (module, handles left over and by which call, bad releases by which call)
    for module, left, too_often in [
            # Keep keeps the string the host made for its argument; Drop
            # releases the one made for its own, which the host then releases.
            ("ph_sdk_complete_leaky", [("string", keep)], [drop]),
            ("ph_sdk_complete", [], [])]:
        j = report(a, a.modules[module], "--exercise", want_rc=1 if left or too_often else 0)
        refs = j["references"]
        got = [(h["handle"].split("#")[0], h["by"]) for h in refs["leftOver"]]
        check(got == left, f"{module}: left over {refs['leftOver']!r}, want {left!r}")
        check(refs["releasedTooOftenBy"] == too_often,
              f"{module}: released too often {refs['releasedTooOftenBy']!r}")
        check(refs["badReleases"] == len(too_often), f"{module}: {refs!r}")
    rc, out, _ = run(a, a.modules["ph_sdk_complete_leaky"], "--exercise")
    check(rc == 1 and f" left over, made in {keep}\n" in out and
          f"\nreleased too often in {drop}\n" in out, f"text: {rc} {out[-500:]!r}")
    # fixture_module.cpp's broken class: Leak and Unpushed (the same
    # function) each make a string and never release it.
    j = report(a, a.broken, "--exercise", want_rc=1)
    by = [h["by"].split(" ")[0] for h in j["references"]["leftOver"]]
    check(by == ["BrokenQVX.Leak", "BrokenQVX.Unpushed"], f"broken: {j['references']!r}")


# --- What is not called, and why ------------------------------------------------------

def case_not_called(a):
    """The report lists what the exercise does not call: a property the host
    stores itself (with its value in a new object's data), a control's
    behaviour (no window), a database function (no connection)."""
    window = "a control's behaviour: a host calls it for a control in a window"
    # (module, [(class, member, words of the reason, initial value)])
    engine = ["closeDatabase", "directSelect", "directExecute", "lastErrorCode",
              "lastErrorString", "commit", "rollback", "beginTransaction"]
    cursor = ["close", "columnCount", "rowCount", "nextRow", "columnType", "isBOF", "isEOF"]
    table = ["closeTable", "tableCursor"]
    for module, want in [
            # GaugeQVX's constructor sets Fraction, stored at offset 8 (after an Int64), to 0.5.
            ("ph_sdk_control", [("GaugeQVX", "Fraction", "by the host itself, at offset 8", 0.5),
                                ("GaugeQVX", "redraw", window, None),
                                ("GaugeQVX", "click", window, None)]),
            ("ph_sdk_database",
             [("database engine #1", f, "a database engine's function", None) for f in engine] +
             [("cursor #1", f, "a cursor's function", None) for f in cursor] +
             [("table #1", f, "a table's function", None) for f in table]),
            # FixtureQVX's Handle is stored at offset 0, and a new object's data is zero.
            (None, [("FixtureQVX", "Handle", "by the host itself, at offset 0", 0)])]:
        j = report(a, a.modules[module] if module else a.fixture, "--exercise")
        got = j["notCalled"]
        check(len(got) == len(want), f"{module}: notCalled {got!r}")
        for n, (cls, member, words, initial) in zip(got, want):
            check(n["class"] == cls and n["member"] == member and words in n["reason"] and
                  n["initial"] == initial and n["call"] is None,
                  f"{module}: {n!r}, want {cls}.{member} ({words}, {initial!r})")
    rc, out, _ = run(a, a.modules["ph_sdk_control"], "--exercise")
    check(rc == 0 and "\nnot called\n" in out and "; initially 0.5\n" in out, f"text: {rc}")


def case_framework_names(a):
    """fixture_sdk_framework.cpp: every name the module asks the framework
    for is listed with what it got, as the module itself saw it."""
    j = report(a, a.modules["ph_sdk_framework"], "--exercise")
    asked = [(f["service"], f["name"], f["answered"], f["times"]) for f in j["frameworkAsked"]]
    # The host knows the global method LenB and the classes the module
    # registers; it has no MsgBox, no object methods and no FolderItem class.
    want = [("REALLoadGlobalMethod", "LenB( s as String ) as Integer", "a function", 1),
            ("REALLoadGlobalMethod", "MsgBox( s as String )", "nil", 1),
            ("REALLoadObjectMethod", "Append( s as String )", "nil", 1),
            ("pluginObjectType", "FolderItem", "nil", 1),
            ("pluginObjectType", "AskerQVX", "a class of this module", 1),
            ("pluginObjectType", "NoSuchClassQVX", "nil", 1)]
    check(asked == want, f"frameworkAsked {asked!r}")
    seen = j["exercise"][0]["result"]["value"]["text"]
    check(seen == "f---c-", f"what the module got: {seen!r}")
    check(report(a, a.fixture)["frameworkAsked"] == [], "nothing asked, nothing listed")
    rc, out, _ = run(a, a.modules["ph_sdk_framework"], "--exercise")
    check(rc == 0 and "\nframework names asked\n" in out, f"text: {rc}")
# --- The package format's folders: Mac, iOS, the older Mac folders ----------------

# Mach-O headers as the format lays them out: a thin image (mach_header_64, or
# mach_header for 32 bits, little-endian) with one load command naming its
# platform, and a fat file (big-endian table of slices) holding thin images.
CPU = {"x86-64": 0x01000007, "arm64": 0x0100000C, "i386": 7, "ppc": 18}
MACOS, IOS, IOS_SIMULATOR = 1, 2, 7


def macho(cpu, platform=MACOS, bits=64, version_min=None):
    import struct
    if version_min == 0:  # no load command: a file that names no platform
        command = b""
    elif version_min is not None:  # LC_VERSION_MIN_MACOSX / _IPHONEOS: cmd, size, version, sdk
        command = struct.pack("<IIII", version_min, 16, 0x000A0600, 0)
    else:  # LC_BUILD_VERSION: cmd, size, platform, minos, sdk, ntools
        command = struct.pack("<IIIIII", 0x32, 24, platform, 0x000B0000, 0x000B0000, 0)
    magic = 0xFEEDFACF if bits == 64 else 0xFEEDFACE
    head = struct.pack("<IiiIIII", magic, CPU[cpu], 0, 8, 1 if command else 0, len(command), 0)
    if bits == 64:
        head += bytes(4)
    return head + command + bytes(64)


def fat(*slices):
    import struct
    at = 4096
    table, body = struct.pack(">II", 0xCAFEBABE, len(slices)), b""
    for s in slices:
        cpu = struct.unpack_from("<i", s, 4)[0]
        table += struct.pack(">iiIII", cpu, 0, at + len(body), len(s), 12)
        body += s + bytes(-len(s) % 4096)
    return table + bytes(at - len(table)) + body


def case_package_folders(a):
    # Each Mac and iOS folder, the older Mac ones and what each may hold, in
    # one package beside a module this plugin-host runs. A Mac or iOS module
    # is read for its architectures and platform: it is `not-run`, a skipped
    # check, unless its folder is not its own (layout).
    import struct
    elf = b"\x7fELF" + bytes([2, 1, 1]) + bytes(9) + struct.pack("<HH", 3, 62) + bytes(44)
    res = "FixturePlugin/Build Resources"
    # folder, file, its bytes, the row's target, the row's findings, and the
    # layout problem it gives (None: none).
    cases = [
        ("Mac x86-64", "a.dylib", macho("x86-64"), "mac-x86-64", ["not-run"], None),
        ("Mac arm64", "a.dylib", macho("arm64"), "mac-arm64", ["not-run"], None),
        ("Mac arm64", "thin-in-fat.dylib", fat(macho("arm64")), "mac-arm64", ["not-run"], None),
        ("Mac Universal", "a.dylib", fat(macho("x86-64"), macho("arm64")),
         "mac-x86-64+mac-arm64", ["not-run"], None),
        ("Mac Universal", "arm-first.dylib", fat(macho("arm64"), macho("x86-64")),
         "mac-arm64+mac-x86-64", ["not-run"], None),
        ("iOS Device", "a.dylib", macho("arm64", IOS), "ios-arm64", ["not-run"], None),
        ("iOS Simulator", "intel.dylib", macho("x86-64", IOS_SIMULATOR),
         "ios-simulator-x86-64", ["not-run"], None),
        ("iOS Simulator", "arm.dylib", macho("arm64", IOS_SIMULATOR),
         "ios-simulator-arm64", ["not-run"], None),
        ("iOS Simulator", "both.dylib",
         fat(macho("x86-64", IOS_SIMULATOR), macho("arm64", IOS_SIMULATOR)),
         "ios-simulator-x86-64+ios-simulator-arm64", ["not-run"], None),
        # An older simulator build names iOS by LC_VERSION_MIN_IPHONEOS.
        ("iOS Simulator", "old.dylib", macho("x86-64", version_min=0x25),
         "ios-simulator-x86-64", ["not-run"], None),
        ("Mac Cocoa", "i386.dylib", macho("i386", bits=32, version_min=0x24), None, ["not-run"],
         None),
        ("Mac Carbon Mach-O", "ppc.dylib", macho("ppc", bits=32, version_min=0x24), None,
         ["not-run"], None),
        # Faults: a universal file without one of its architectures, a thin
        # file in Mac Universal, an iOS module in a Mac folder, a Mac module
        # in iOS Device, a 32-bit Intel module in Mac x86-64, an ELF module
        # in a Mac folder and in an older one, no module at all.
        ("Mac Universal", "arm-only.dylib", fat(macho("arm64")), "mac-arm64",
         ["layout", "not-run"],
         "is a fat Mach-O file of arm64 (macOS) in the folder 'Mac Universal', whose every file "
         "holds mac-x86-64 and mac-arm64; it belongs in 'Mac arm64'"),
        ("Mac Universal", "thin.dylib", macho("x86-64"), "mac-x86-64", ["layout", "not-run"],
         "is a Mach-O file of x86-64 (macOS) in the folder 'Mac Universal'"),
        ("Mac arm64", "ios.dylib", macho("arm64", IOS), "ios-arm64", ["layout", "not-run"],
         "is a Mach-O file of arm64 (iOS) in the mac-arm64 folder 'Mac arm64'; it belongs in "
         "'iOS Device'"),
        ("iOS Device", "mac.dylib", macho("arm64"), "mac-arm64", ["layout", "not-run"],
         "in the ios-arm64 folder 'iOS Device'; it belongs in 'Mac arm64'"),
        ("iOS Simulator", "device.dylib", macho("arm64", IOS), "ios-arm64",
         ["layout", "not-run"],
         "in the folder 'iOS Simulator' of ios-simulator-x86-64 and ios-simulator-arm64 "
         "modules; it belongs in 'iOS Device'"),
        ("Mac x86-64", "i386.dylib", macho("i386", bits=32), None, ["layout", "not-run"],
         "is a Mach-O file of i386 (macOS) in the mac-x86-64 folder 'Mac x86-64'"),
        ("Mac x86-64", "elf.so", elf, "linux-x86-64", None,
         "is a linux-x86-64 module in the mac-x86-64 folder 'Mac x86-64'; it belongs in "
         "'Linux x86-64'"),
        ("Mac Cocoa", "elf.so", elf, "linux-x86-64", None,
         "is a linux-x86-64 module in 'Mac Cocoa', a folder of older Mac packages"),
        ("Mac arm64", "notes.txt", b"not a module\n", None, ["unloadable"],
         "is not a module: neither an ELF shared object nor a Windows DLL nor a Mach-O file"),
    ]
    with tempfile.TemporaryDirectory() as d:
        files = good_package(a)
        for folder, file, data, _, _, _ in cases:
            files[f"{res}/{folder}/{file}"] = data
        package = make_package(Path(d) / "mac.xojo_plugin", files)
        j = package_json(a, package, "--fail-on", "none")
        rows = {e["path"]: e for e in j["entries"]}
        layout = j["layout"]
        for folder, file, _, target, findings, problem in cases:
            path = f"{res}/{folder}/{file}"
            e = rows.get(path)
            if not check(e is not None, f"{path}: no row"):
                continue
            check(e["target"] == target, f"{path}: target {e['target']!r}, want {target!r}")
            if findings is not None:
                check(e["findings"] == findings, f"{path}: findings {e['findings']!r}, want {findings!r}")
            said = [p for p in layout if p.startswith(f"'{path}' ")]
            if problem is None:
                check(said == [], f"{path}: layout says {said!r}")
            else:
                check(len(said) == 1 and problem in said[0], f"{path}: layout {said!r}, want {problem!r}")
                check(findings is not None or "layout" in e["findings"],
                      f"{path}: findings {e['findings']!r}")
            if findings == ["not-run"]:
                check("not run" in (e["detail"] or ""), f"{path}: detail {e['detail']!r}")
        # The older folders are accepted with a note each; the folder list
        # the unknown folder's problem gives holds all fifteen and them.
        for old in ("Mac Cocoa", "Mac Carbon Mach-O"):
            check(sum(f"'{res}/{old}' is a folder of older Mac packages" in n
                      for n in j["notes"]) == 1, f"{old}: notes {j['notes']!r}")
        # The module this plugin-host runs is compared with nothing else.
        native = f"{res}/{HOME[a.target]}/{Path(a.fixture).name}"
        check(rows[native]["findings"] == [] and j["reference"] == native and
              j["surfacesSame"] is True and j["modulesRun"] >= 1, f"native row {rows[native]!r}")
        rc, out, _ = run(a, package, "--fail-on", "none")
        check(rc == 0 and "not-run" in out and "\nnotes\n" in out, f"text: {rc} {out[-600:]!r}")

        # A package of Mac and iOS modules only: nothing was run, and that
        # is a finding of its own, on by default, whatever layout says.
        only = {f"M/Build Resources/{folder}/{file}": data
                for folder, file, data, _, findings, _ in cases[:10]}
        package = make_package(Path(d) / "maconly.xojo_plugin", only)
        j = package_json(a, package, "--fail-on", "default,-layout", want_rc=1)
        check(j["layout"] == [] and j["modulesRun"] == 0 and
              all(e["findings"] == ["not-run"] for e in j["entries"]) and
              len(j["entries"]) == 10, f"Mac only: {j['layout']!r} {j['entries']!r}")
        rc, out, _ = run(a, package)
        found = [l for l in out.split("\n") if l.startswith("findings ")]
        check(rc == 1 and found == ["findings not-run, nothing-run"], f"Mac only, text: {rc} {out!r}")
        rc, _, _ = run(a, package, "--fail-on", "default,-nothing-run")
        check(rc == 0, f"--fail-on default,-nothing-run: exit {rc}")
        # A package without a module: nothing run either.
        empty = make_package(Path(d) / "empty.xojo_plugin",
                             {"E/IDE Resources/Help/index.html": b"<html></html>\n",
                              "E/Build Resources/Linux arm64/.keep": b""})
        j = package_json(a, empty, "--fail-on", "nothing-run", want_rc=1)
        check(j["modulesRun"] == 0, f"empty: {j['modulesRun']!r}")


def case_package_notes(a):
    # A file beside the plug-in's folder is one the IDE ignores: a note,
    # printed, and no finding; a file elsewhere outside it stays a problem.
    with tempfile.TemporaryDirectory() as d:
        files = good_package(a)
        files["Version.info"] = b"1.0\n"
        package = make_zip(Path(d) / "v.xojo_plugin", files)
        j = package_json(a, package)
        check(j["layout"] == [] and len(j["notes"]) == 1 and
              j["notes"][0] == "'Version.info' lies beside the plug-in's folder; the IDE ignores it",
              f"notes {j['notes']!r}, layout {j['layout']!r}")
        rc, out, _ = run(a, package)
        check(rc == 0 and "\nnotes\n  'Version.info' lies beside" in out, f"text: {rc} {out!r}")
        rc, html, _ = run(a, package, "--html")
        check(rc == 0 and "<h2>Notes</h2>" in html, "html notes")
        files["Other/readme.txt"] = b"x\n"
        j = package_json(a, make_zip(Path(d) / "o.xojo_plugin", files), want_rc=1)
        check(any("'Other/readme.txt' lies outside the plug-in's folder" in p for p in j["layout"]),
              f"layout {j['layout']!r}")


def case_package_palette(a):
    # The control registers toolbar pictures 128 and 129: each is a pair in
    # IDE Resources/Controls Palette (or one of its platform subfolders), the
    # TIFF pair or the older BMP pair. One missing is a warning: listed,
    # palette-picture among the findings, failing only when asked for.
    data = Path(a.modules["ph_palette"]).read_bytes()
    file = Path(a.modules["ph_palette"]).name
    pal = "P/IDE Resources/Controls Palette"
    base = {f"P/Build Resources/{HOME[a.target]}/{file}": data}
    if a.target in WINUI:
        base[f"P/Build Resources/{WINUI[a.target]}/{file}"] = data
    tiff = lambda folder, n: {f"{pal}/{folder}{n}-library-small.tiff": b"t",  # noqa: E731
                              f"{pal}/{folder}{n}-library-large.tiff": b"t"}
    bmp = lambda folder, n: {f"{pal}/{folder}{n}-library-small.bmp": b"b",  # noqa: E731
                             f"{pal}/{folder}{n}-library-large.bmp": b"b"}
    # what the palette holds, and the picture IDs said missing
    cases = [
        ("both TIFF pairs", {**tiff("", 128), **tiff("", 129)}, []),
        ("a BMP pair and a TIFF pair", {**bmp("", 128), **tiff("", 129)}, []),
        ("in a platform subfolder", {**tiff("Mac/", 128), **bmp("Windows/", 129)}, []),
        ("one picture missing", tiff("", 128), [129]),
        ("half a pair", {f"{pal}/128-library-small.tiff": b"t", **tiff("", 129)}, [128]),
        ("a pair of two formats", {f"{pal}/128-library-small.tiff": b"t",
                                   f"{pal}/128-library-large.bmp": b"b", **tiff("", 129)}, [128]),
        ("no palette", {}, [128, 129]),
    ]
    with tempfile.TemporaryDirectory() as d:
        for i, (what, pictures, missing) in enumerate(cases):
            package = make_package(Path(d) / f"p{i}.xojo_plugin", {**base, **pictures})
            j = package_json(a, package)
            said = sorted(int(p.split(": ")[0].split()[-1]) for p in j["pictures"])
            check(said == missing, f"{what}: pictures {j['pictures']!r}, want {missing!r}")
            check(j["layout"] == [], f"{what}: layout {j['layout']!r}")
            if missing:
                check(all(f"'{pal}/" in p for p in j["pictures"]), f"{what}: {j['pictures']!r}")
                rc, out, _ = run(a, package)
                check(rc == 0 and "\ntoolbar pictures missing\n" in out and
                      "palette-picture" in out.split("\nfindings ")[-1], f"{what}: text {out!r}")
                rc, _, _ = run(a, package, "--fail-on", "default,palette-picture")
                check(rc == 1, f"{what}: --fail-on palette-picture: exit {rc}")
        first = [p for p in package_json(a, package)["pictures"] if " 128:" in p]
        check(first == [f"control GaugeQVX's toolbarPicture 128: no '{pal}/128-library-small.tiff' "
                        "and '128-library-large.tiff' (nor the .bmp pair), there or in a platform "
                        "subfolder"], f"the line: {first!r}")


def case_macho_module(a):
    # A Mac or iOS module given to plugin-host itself: said in words, with
    # no plugin-host to point to, since none runs here.
    with tempfile.TemporaryDirectory() as d:
        # the file, and what the line says it is
        cases = [("mac.dylib", macho("arm64"), "is a mac-arm64 module (a Mach-O file)"),
                 ("fat.dylib", fat(macho("x86-64"), macho("arm64")),
                  "is a mac-x86-64+mac-arm64 module (a Mach-O file)"),
                 ("old.dylib", macho("x86-64", version_min=0),
                  "is a mac-x86-64 module (a Mach-O file)"),
                 ("ppc.dylib", macho("ppc", bits=32), "is a Mach-O file for PowerPC")]
        for name, data, said in cases:
            path = Path(d) / name
            path.write_bytes(data)
            rc, out, err = run(a, str(path))
            check(rc == 2 and said in err and f"this plugin-host loads {a.target} modules" in err
                  and "use the" not in err, f"{name}: {rc} {err!r}")


# --- A member fault and the package comparison -----------------------------------

def case_package_member_fault(a):
    # A member that faults under --exercise ends no module's surface: the
    # rows read are compared all the same, and each row lists its faults.
    fault = Path(a.modules["ph_fault_member"]).read_bytes()
    forms = Path(a.modules["ph_forms"]).read_bytes()
    suffix = Path(a.fixture).suffix
    res = f"P/Build Resources/{HOME[a.target]}"
    # the modules in the target's folder, and whether their surfaces are the same
    cases = [("a faulting module alone", {"a_fault": fault}, True),
             ("a faulting module beside another", {"a_fault": fault, "b_forms": forms}, False),
             ("another module beside a faulting one", {"a_forms": forms, "b_fault": fault}, False)]
    with tempfile.TemporaryDirectory() as d:
        for i, (what, modules, same) in enumerate(cases):
            files = {f"{res}/{n}{suffix}": b for n, b in modules.items()}
            package = make_package(Path(d) / f"p{i}.xojo_plugin", files)
            j = package_json(a, package, "--exercise", want_rc=3)
            rows = {Path(e["file"]).stem: e for e in j["entries"]}
            f = [e for n, e in rows.items() if n.endswith("_fault")][0]
            check(j["reference"] == f"{res}/{sorted(modules)[0]}{suffix}",
                  f"{what}: reference {j['reference']!r}")
            check(j["surfacesSame"] is same, f"{what}: surfacesSame {j['surfacesSame']!r}")
            check("fault" in f["findings"] and len(f["faults"]) == 1 and
                  "FaultQVX.Poke" in f["faults"][0], f"{what}: fault row {f!r}")
            if not same:
                other = [e for e in j["entries"] if e["path"] != j["reference"]][0]
                check("differs" in other["findings"] and other["differences"],
                      f"{what}: {other!r}")
            rc, out, _ = run(a, package, "--exercise")
            check(rc == 3 and "not compared" not in out, f"{what}: text {rc} {out!r}")


# --- Modules of two targets compared -------------------------------------------

# A stand-in plugin-host of another target: prints the report it is given.
ECHO_HOST = """import sys
sys.stdout.write(open(sys.argv[1], encoding="utf-8").read())
"""


def case_package_targets(a):
    # A package's rows are compared as Xojo code sees them: what depends on
    # the target's word size or `long` (data sizes, host-stored offsets) and
    # answers of another C runtime are set aside; declarations are read as
    # the language reads them. The other target's row is this module's own
    # report, changed as each case says, from a stand-in plugin-host.
    if a.row["format"] == "pe":
        skip("package_targets", "the stand-in plugin-host is a script, which a Windows "
             "plugin-host cannot start")
        return
    elf, folder, header, pe = other_target_headers(a)
    others = {elf: (folder, "m.so", header),
              "windows-x86-64": ("Windows x86-64", "m.dll", bytes(pe))}

    def layout(r):
        r["pointerBytes"] = 4
        for c in r["classes"]:
            c["dataSize"] = c["dataSize"] // 2 + 4
            for p in c["properties"]:
                if p["getter"] == "direct":
                    p["parameter"] += 4

    def spelling(r):
        for c in r["classes"]:
            for m in c["methods"]:
                if m["declaration"] == "Twice(x as integer) as integer":
                    m["declaration"] = "twice( value AS Integer ) As INTEGER"

    def result(r):
        for m in r["classes"][0]["methods"]:
            if m["declaration"] == "Twice(x as integer) as integer":
                m["declaration"] = "Twice(x as integer) as double"

    def answer(r):
        r["exercise"][0]["result"]["value"] += 1

    twice = 'class FixtureQVX, method "Twice(x as integer) as integer"'
    # the other target, the change to its report, --exercise, whether the
    # surfaces are the same, and the difference listed (None: none)
    cases = [(elf, layout, False, True, None),
             (elf, spelling, False, True, None),
             (elf, result, False, False,
              f'breaking    changed  {twice}: return type "integer" -> "double"'),
             ("windows-x86-64", answer, True, True, None),
             (elf, answer, True, False,
              "breaking    changed  answer of FixtureQVX.Count (getter): result")]
    with tempfile.TemporaryDirectory() as d:
        script = Path(d) / "echo_host.py"
        script.write_text(ECHO_HOST)
        for i, (target, change, exercise, same, line) in enumerate(cases):
            what = f"{target}, {change.__name__}"
            extra = ["--exercise"] if exercise else []
            rc, out, _ = run(a, a.fixture, "--json", *extra)
            r = json.loads(out)
            r["target"] = target
            change(r)
            stored = Path(d) / f"r{i}.json"
            stored.write_text(json.dumps(r))
            run_file = Path(d) / f"h{i}.run"
            run_file.write_text(f"{sys.executable}\n{script}\n{stored}\n")
            folder, file, header = others[target]
            files = good_package(a)
            files[f"FixturePlugin/Build Resources/{folder}/{file}"] = header
            package = make_package(Path(d) / f"p{i}.xojo_plugin", files)
            j = package_json(a, package, "--host", f"{target}={run_file}", *extra,
                             want_rc=0 if same else 1)
            row = [e for e in j["entries"] if e["target"] == target]
            check(len(row) == 1 and row[0]["ranAs"] == target, f"{what}: rows {j['entries']!r}")
            check(j["surfacesSame"] is same, f"{what}: surfacesSame {j['surfacesSame']!r}, "
                  f"differences {row[0]['differences'] if row else None!r}")
            if line:
                rc, out, _ = run(a, package, "--host", f"{target}={run_file}", *extra)
                lines = [l.strip() for l in out.split("\n") if "changed" in l]
                check(len(lines) == 1 and lines[0].startswith(line), f"{what}: {lines!r}")


def case_diff_severities(a):
    # diff of two releases: what depends on the target's layout is an
    # internal change, listed and never breaking; --fail-on and --exit-bits
    # read it as a change that is not breaking. Modules of two targets are
    # named in the first line.
    old = {"schema": 4, "module": "old.so", "target": "linux-x86-64", "pointerBytes": 8,
           "classes": [{"name": "C", "dataSize": 8, "methods": [
               {"declaration": "Fill(f as Double)", "function": "fn#1"}]}]}
    cases = [
        # what changes, and the lines and counts (breaking, compatible, internal)
        ("the data size", {"dataSize": 16}, None,
         ["internal    changed  class C: dataSize 8 -> 16"], (0, 0, 1)),
        ("the declaration's spelling", {"methods": [
            {"declaration": "fill(value AS double)", "function": "fn#9"}]}, None, [], (0, 0, 0)),
        ("a parameter's type", {"methods": [
            {"declaration": "Fill(f as Single)", "function": "fn#1"}]}, None,
         ['breaking    changed  class C, method "Fill(f as Double)": parameter 1 "f as Double" -> '
          '"f as Single"'], (1, 0, 0)),
        ("a module of another target", {"dataSize": 4}, "linux-x86", [], (0, 0, 0)),
    ]
    with tempfile.TemporaryDirectory() as d:
        before = Path(d) / "old.json"
        before.write_text(json.dumps(old))
        for i, (what, fields, target, lines, counts) in enumerate(cases):
            new = json.loads(json.dumps(old))
            new["classes"][0].update(fields)
            if target:
                new["target"], new["pointerBytes"] = target, 4
            after = Path(d) / f"new{i}.json"
            after.write_text(json.dumps(new))
            rc, out, _ = run(a, "diff", str(before), str(after), "--json")
            j = json.loads(out)
            check([j["breaking"], j["compatible"], j["internal"]] == list(counts),
                  f"{what}: counts {j!r}")
            rc, out, _ = run(a, "diff", str(before), str(after))
            got = [l.strip() for l in out.split("\n") if l.startswith("  ")]
            check(got == lines, f"{what}: lines {got!r}, want {lines!r}")
            first = out.split("\n")[0]
            check((first == "modules of two targets: linux-x86-64 (old) and linux-x86 (new); what "
                   "depends on the target is not compared") if target else first.startswith("old  "),
                  f"{what}: first line {first!r}")
            breaking, changes = counts[0] > 0, sum(counts) > 0
            for extra, want in [([], int(changes)), (["--fail-on", "breaking"], int(breaking)),
                                (["--exit-bits"], int(changes) | 4 * changes | 8 * breaking)]:
                rc, _, _ = run(a, "diff", str(before), str(after), *extra)
                check(rc == want, f"{what}: diff {extra}: exit {rc}, want {want}")


# --- Endings, time limits and what a run leaves behind ---------------------------
#
# ph_endings ends its run in the phase and the way PH_ENDING names
# ("PHASE:HOW"). Every ending is a verdict: plugin-host writes a report that
# names the phase and how the run ended, and exits with 3.

def run_env(a, env, *extra):
    import os
    p = subprocess.run(a.command + list(extra), capture_output=True, timeout=300,
                       env={**os.environ, **env})
    out = p.stdout.decode("utf-8", "replace").replace("\r\n", "\n")
    err = p.stderr.decode("utf-8", "replace").replace("\r\n", "\n")
    note_run(a.command + list(extra), p.returncode, out, err)
    return p.returncode, out, err


def ending_report(a, ending, *extra, env=None):
    """The JSON and the text report of a run of ph_endings with PH_ENDING set;
    checks that each is one whole report, its exit code, and that the fault's
    line ends the text and is on standard error."""
    env = {"PH_ENDING": ending, **(env or {})}
    m = a.modules["ph_endings"]
    rc, out, err = run_env(a, env, m, *extra, "--json")
    check(rc == FAULT_EXIT, f"{ending} {extra}: exit code {rc}, want {FAULT_EXIT}; {err[:300]!r}")
    try:
        j = json.loads(out)  # one object, and nothing after it
    except ValueError as e:
        check(False, f"{ending} {extra}: output is not one JSON object ({e}): {out[:300]!r}")
        return None
    f = j.get("fault") or {}
    check("plugin-host: " + f.get("line", "?") in err.split("\n"),
          f"{ending} {extra}: stderr {err!r} lacks the fault's line")
    rc, text, _ = run_env(a, env, m, *extra)
    check(rc == FAULT_EXIT, f"{ending} {extra}: text form exit code {rc}")
    check(text.count("\nmodule ") + text.startswith("module ") == 1,
          f"{ending} {extra}: the text is not one report: {text[:300]!r}")
    check(text.rstrip("\n").split("\n")[-1].startswith("FAULT: ") and
          "FAULT: " + f.get("line", "?") in text.split("\n"),
          f"{ending} {extra}: the text does not end on the fault: {text[-300:]!r}")
    return j


WINDOWS_CRT_STATUS = 3  # what the C runtime's default action for SIGTERM exits with


def expected_ending(a, how):
    """(finding, signal, exit status) of an ending, by the system's rules."""
    pe = a.row["format"] == "pe"
    table = {
        "exit0": ("ended", "EXIT", 0),
        "exit1": ("ended", "EXIT", 1),
        "_exit0": ("ended", "EXIT", 0),
        "_exit86": ("ended", "EXIT", 86),
        # POSIX: the signal ends the process; the C runtime on Windows exits with 3.
        "sigterm": ("ended", "EXIT", WINDOWS_CRT_STATUS) if pe else ("ended", "SIGTERM", None),
        # abort is a fault the guard catches, through SIGABRT on every system.
        "abort": ("fault", "SIGABRT", None),
    }
    return table[how]


def check_phase(a, what, f, phase):
    check(f.get("phase") == phase, f"{what}: fault {f!r}, want phase {phase!r}")
    if phase == "member":
        check((f.get("class"), f.get("member")) == ("EndingQVX", "End"), f"{what}: fault {f!r}")


def check_went_on(what, j):
    """A member's ending: the exercise went on without it, and the ending is its finding."""
    calls = [c["member"] for c in j.get("exercise") or []]
    check(calls == ["Before", "After"], f"{what}: the calls {calls!r}, want Before and After")
    check(j["memberFaults"] == [j["fault"]], f"{what}: memberFaults {j['memberFaults']!r}")


def case_endings(a):
    """exit, _exit, raise(SIGTERM) and abort by module code, while loading, at
    start-up and in a member: each a finding naming the phase and how it
    ended, never a pass, never without a report."""
    rows = [(phase, how, extra)
            for phase, extra in [("load", ()), ("start-up", ()), ("start-up", ("--exercise",)),
                                 ("member", ("--exercise",))]
            for how in ["exit0", "exit1", "_exit0", "_exit86", "sigterm", "abort"]]
    for phase, how, extra in rows:
        what = f"{phase}:{how} {' '.join(extra)}"
        j = ending_report(a, f"{phase}:{how}", *extra)
        if j is None:
            continue
        f = j.get("fault") or {}
        check_phase(a, what, f, phase)
        finding, signal, status = expected_ending(a, how)
        check(finding in j["findings"], f"{what}: findings {j['findings']!r}, want {finding}")
        check(f.get("signal") == signal and f.get("exitStatus") == status,
              f"{what}: fault {f!r}, want {signal} {status}")
        check(f.get("ended") == (finding == "ended"), f"{what}: fault {f!r}")
        if finding == "ended":
            check("the module ended the process" in f.get("line", ""), f"{what}: {f!r}")
        if phase == "member":
            check_went_on(what, j)


def case_time_limits(a):
    """A phase that does not return within --time-limit is a finding that
    names it: while loading, at start-up, in a member, while unloaded."""
    for phase, extra in [("load", ()), ("start-up", ()), ("member", ("--exercise",)),
                         ("unload", ()), ("unload-fini", ())]:
        what = f"{phase}:loop"
        limit = short_limit(a)
        j = ending_report(a, what, *extra, "--time-limit", limit)
        if j is None:
            continue
        f = j.get("fault") or {}
        check_phase(a, what, f, "unload" if phase.startswith("unload") else phase)
        check("fault" in j["findings"] and f.get("signal") == "TIMEOUT" and f.get("timedOut"),
              f"{what}: {j['findings']!r} {f!r}")
        check(f"did not return within {limit} s" in f.get("line", ""), f"{what}: {f!r}")
        if phase == "member":
            check_went_on(what, j)
        if phase.startswith("unload"):
            # The report is of a run that left the module loaded.
            check(j["memberFaults"] == [f] and [c["name"] for c in j["classes"]] == ["EndingQVX"],
                  f"{what}: {j['memberFaults']!r}")


def run_processes(marker):
    """The processes whose environment holds `marker`: those of one run."""
    found = []
    for p in Path("/proc").iterdir():
        if not p.name.isdigit():
            continue
        try:
            if marker.encode() in (p / "environ").read_bytes().split(b"\0"):
                found.append(int(p.name))
        except OSError:
            pass  # gone, or not ours
    return found


def settled(cond, bound=30.0):
    """Whether `cond()` holds, allowing what ends asynchronously (a process
    being reaped, a watcher removing a folder) up to `bound` seconds."""
    import time
    end = time.monotonic() + bound
    while not cond():
        if time.monotonic() > end:
            return False
        time.sleep(0.05)
    return True


def left_behind(a, what, tmp, marker):
    """Checks that nothing of a run is left: no file in its TMPDIR, no process."""
    if a.row["format"] == "pe":
        return  # said once by the case
    check(settled(lambda: not any(Path(tmp).iterdir())),
          f"{what}: left in TMPDIR: {sorted(p.name for p in Path(tmp).iterdir())}")
    check(settled(lambda: not run_processes(marker)),
          f"{what}: processes of the run alive: {run_processes(marker)}")


def skip_pe(a, what):
    if a.row["format"] == "pe":
        skip(what, "under Wine the temporary folder is the prefix's, not TMPDIR, and the "
             "prefix's own processes (its server, its services) outlive any one run by design")
        return True
    return False


def case_nothing_left_behind(a):
    """After each ending (and a module that forks a process that never ends):
    no file of the run in TMPDIR, no process of the run alive."""
    if skip_pe(a, "nothing left behind"):
        return
    m = a.modules["ph_endings"]
    rows = [("load:exit0", (), FAULT_EXIT), ("load:_exit86", (), FAULT_EXIT),
            ("load:sigterm", (), FAULT_EXIT), ("load:abort", (), FAULT_EXIT),
            ("start-up:_exit0", (), FAULT_EXIT), ("start-up:sigterm", (), FAULT_EXIT),
            ("start-up:abort", (), FAULT_EXIT),
            ("start-up:loop", ("--time-limit", short_limit(a)), FAULT_EXIT),
            ("member:exit1", ("--exercise",), FAULT_EXIT),
            ("member:loop", ("--exercise", "--time-limit", short_limit(a)), FAULT_EXIT),
            ("unload:_exit0", (), FAULT_EXIT), ("unload:fault", (), FAULT_EXIT),
            # A process that module code forks is no ending of the run, and does not outlive it.
            ("start-up:fork-spin", (), 0), ("member:fork-spin", ("--exercise",), 0),
            ("member:fork", ("--exercise",), 0)]
    for ending, extra, want in rows:
        with tempfile.TemporaryDirectory() as tmp:
            marker = f"PH_RUN={ending}-{tmp}"
            key, value = marker.split("=", 1)
            rc, out, err = run_env(a, {"PH_ENDING": ending, "TMPDIR": tmp, key: value}, m,
                                   *extra, "--json")
            check(rc == want, f"{ending}: exit code {rc}, want {want}; {err[:300]!r}")
            try:
                json.loads(out)  # one report, and nothing after it
            except ValueError as e:
                check(False, f"{ending}: not one JSON report ({e}): {out[:300]!r}")
            left_behind(a, ending, tmp, marker)


def case_supervisor_killed(a):
    """plugin-host ended from outside (SIGKILL, SIGTERM, SIGINT) while its
    child runs module code that never returns: nothing of the run is left."""
    import os
    import signal
    if skip_pe(a, "supervisor killed"):
        return
    m = a.modules["ph_endings"]
    for ending, extra in [("start-up:loop", ()), ("member:loop", ("--exercise",)),
                          ("member:fork-loop", ("--exercise", "--only", "EndingQVX.End"))]:
        for sig in (signal.SIGKILL, signal.SIGTERM, signal.SIGINT):
            what = f"{ending} {sig.name}"
            with tempfile.TemporaryDirectory() as tmp:
                marker = f"PH_RUN={what}-{tmp}"
                key, value = marker.split("=", 1)
                env = {**os.environ, "PH_ENDING": ending, "TMPDIR": tmp, key: value}
                p = subprocess.Popen(a.command + [m, *extra, "--time-limit", "600"], env=env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                # The supervisor, its folder's watcher and its child (and the fork) are running.
                want = 4 if "fork" in ending else 3
                started = settled(lambda: len(run_processes(marker)) >= want, 120)
                check(started, f"{what}: the run did not start: {run_processes(marker)}")
                p.send_signal(sig)
                p.wait(timeout=120)
                left_behind(a, what, tmp, marker)


def case_unload_faults(a):
    """A fault, an exit or a signal while the module is unloaded (its static
    destructors, its finalisers): a finding of the phase unload, in a report
    written once."""
    pe = a.row["format"] == "pe"
    fault = {"EXCEPTION_ACCESS_VIOLATION"} if pe else {"SIGSEGV"}
    term = ("EXIT", WINDOWS_CRT_STATUS) if pe else ("SIGTERM", None)
    rows = [("unload:fault", "fault", fault, None), ("unload-fini:fault", "fault", fault, None),
            ("unload:exit0", "ended", {"EXIT"}, 0), ("unload-fini:_exit86", "ended", {"EXIT"}, 86),
            ("unload:sigterm", "ended", {term[0]}, term[1])]
    for ending, finding, signals, status in rows:
        for extra in [(), ("--exercise",)]:
            what = f"{ending} {' '.join(extra)}"
            j = ending_report(a, ending, *extra)
            if j is None:
                continue
            f = j.get("fault") or {}
            check(f.get("phase") == "unload" and f.get("signal") in signals and
                  f.get("exitStatus") == status and finding in j["findings"],
                  f"{what}: {j['findings']!r} {f!r}, want {finding} {signals} {status}")
            check("while it was unloaded" in f.get("line", ""), f"{what}: {f!r}")
            # A fault is caught in the run that unloaded; an ending leaves a run that did not.
            check(j["memberFaults"] == ([] if finding == "fault" else [f]),
                  f"{what}: memberFaults {j['memberFaults']!r}")
            if extra:
                calls = [c["member"] for c in j.get("exercise") or []]
                check(calls == ["Before", "End", "After"], f"{what}: calls {calls!r}")


def case_raised_signal_has_no_address(a):
    """A signal that module code sends itself (raise) is no access fault: it
    has no address, whatever the sender's id."""
    j = ending_report(a, "start-up:raise-segv")
    f = (j or {}).get("fault") or {}
    # On Windows the C runtime's default action for a raised signal exits with 3.
    pe = a.row["format"] == "pe"
    want = ("ended", "EXIT", WINDOWS_CRT_STATUS) if pe else ("fault", "SIGSEGV", None)
    check(f.get("phase") == "start-up" and f.get("address") is None and want[0] in j["findings"]
          and (f.get("signal"), f.get("exitStatus")) == want[1:], f"raise(SIGSEGV): {f!r}")
    check(", at address" not in f.get("line", ""), f"raise(SIGSEGV): {f!r}")


def elf_dynamic(data):
    """The file offsets of the dynamic section's entries: {tag: offset of its value}, and
    the word size."""
    import struct
    wide = data[4] == 2
    word = 8 if wide else 4
    fmt = "<Q" if wide else "<I"
    phoff = struct.unpack_from(fmt, data, 0x20 if wide else 0x1c)[0]
    phentsize, phnum = struct.unpack_from("<HH", data, 0x36 if wide else 0x2a)
    for i in range(phnum):
        at = phoff + i * phentsize
        if struct.unpack_from("<I", data, at)[0] != 2:  # PT_DYNAMIC
            continue
        offset = struct.unpack_from(fmt, data, at + (8 if wide else 4))[0]
        entries = {}
        while True:
            tag = struct.unpack_from(fmt, data, offset)[0]
            if tag == 0:
                return entries, word
            entries.setdefault(tag, offset + word)
            offset += 2 * word
    return {}, word


def case_loader_faults(a):
    """Module files whose dynamic section the loader trips on, faulting or
    ending the process inside the dynamic loader: each is a verdict (a
    report of the phase load, or the file refused), never a crash of
    plugin-host nor a silent exit."""
    import struct
    if a.row["format"] == "pe":
        skip("loader faults", "the mutations are of an ELF file's dynamic section")
        return
    data = bytes(Path(a.fixture).read_bytes())
    entries, word = elf_dynamic(data)
    DT_STRTAB, DT_SYMTAB, DT_PLTREL, DT_HASH, DT_GNU_HASH = 5, 6, 20, 4, 0x6ffffef5
    wild = 0x7fff0000 if word == 4 else 0x7fff00000000
    rows = [(DT_STRTAB, wild), (DT_SYMTAB, wild), (DT_PLTREL, 99), (DT_GNU_HASH, wild),
            (DT_HASH, wild)]
    with tempfile.TemporaryDirectory() as d:
        for tag, value in rows:
            if tag not in entries:
                continue  # not in this build's file: nothing to mutate
            if tag == DT_HASH and DT_GNU_HASH in entries:
                continue  # the loader reads the GNU hash table where a file has both
            m = bytearray(data)
            struct.pack_into("<Q" if word == 8 else "<I", m, entries[tag], value)
            path = Path(d) / f"mutated-{tag:x}{Path(a.fixture).suffix}"
            path.write_bytes(bytes(m))
            rc, out, err = run(a, str(path), "--json")
            what = f"tag {tag:#x} = {value:#x}"
            lines = [l for l in err.split("\n") if l.strip()]
            if rc == 2:
                check(out == "" and len(lines) == 1, f"{what}: refused, but {out[:200]!r} {lines!r}")
                continue
            check(rc == FAULT_EXIT, f"{what}: exit code {rc}, want 2 or {FAULT_EXIT}; {err[:300]!r}")
            try:
                f = json.loads(out).get("fault") or {}
            except ValueError:
                check(False, f"{what}: no report: {out[:300]!r}")
                continue
            check(f.get("phase") == "load" and "plugin-host: " + f.get("line", "?") in lines,
                  f"{what}: fault {f!r}, stderr {lines!r}")


def case_bound_at_load(a):
    """plugin-host binds every symbol when it is loaded (-z now), so that the
    fault guard's handler never enters the dynamic loader to bind one."""
    if a.row["format"] == "pe":
        skip("bound at load", "a Windows executable's imports are bound when it is loaded")
        return
    exe = a.command[-1]
    p = subprocess.run(["readelf", "-W", "-d", exe], capture_output=True, text=True)
    check(p.returncode == 0, f"readelf -d {exe}: {p.stderr[:200]!r}")
    flags = [l for l in p.stdout.splitlines() if "(FLAGS" in l or "(BIND_NOW)" in l]
    check(any("BIND_NOW" in l or " NOW" in l for l in flags), f"not bound at load: {flags!r}")


def case_runs_with_the_systems_libraries(a):
    """Under qemu-user without the runner's LD_LIBRARY_PATH the target's C
    library is the system's multiarch one while the loader is the cross
    toolchain's: plugin-host's forks (its supervised child, its folder's
    watcher) still run, so the run completes and leaves no process behind."""
    cmd = [c for c in a.command if not c.startswith("LD_LIBRARY_PATH=")]
    if a.row["runner"]["kind"] != "qemu-user" or cmd == a.command:
        skip("the system's libraries", "only a qemu-user runner sets LD_LIBRARY_PATH")
        return
    with tempfile.TemporaryDirectory() as tmp:
        marker = f"PH_RUN=mixed-{tmp}"
        key, value = marker.split("=", 1)
        import os
        p = subprocess.run(cmd + [a.fixture, "--exercise", "--json"], capture_output=True,
                           timeout=300, env={**os.environ, "TMPDIR": tmp, key: value})
        check(p.returncode == 0, f"exit code {p.returncode}; {p.stderr[:300]!r}")
        try:
            check(json.loads(p.stdout)["exercise"] != [], "the exercise ran")
        except ValueError:
            check(False, f"no report: {p.stdout[:300]!r}")
        left_behind(a, "the system's libraries", tmp, marker)
# --- The prototypes a module asks for ------------------------------------------------

def case_prototypes_asked(a):
    """fixture_sdk_asks.cpp: the prototype a module hands each look-up is
    listed as written, for an object's methods, a class's shared methods and
    an interface's routines as for global methods; one with no end within 512 bytes is cut there
    and marked."""
    j = report(a, a.modules["ph_sdk_asks"], "--exercise")
    asked = [(f["service"], f["name"], f["answered"], f["times"]) for f in j["frameworkAsked"]]
    want = [("REALLoadObjectMethod", "Append( s as String )", "nil", 2),
            ("REALLoadObjectMethod", "Remove( index as Integer ) as Boolean", "nil", 1),
            ("PluginLoadSharedMethod", "Parse( text as String ) as Integer", "nil", 1),
            ("GetInterfaceRoutine", "Readable.Read( count as Integer ) as String", "nil", 1),
            ("REALLoadGlobalMethod", "A" * 512 + "...[cut]", "nil", 1)]
    check(asked == want, f"frameworkAsked {asked!r}")
    seen = j["exercise"][0]["result"]["value"]["text"]
    check(seen == "0", f"what the module got: {seen!r}")


def case_variants(a):
    """fixture_sdk_variants.cpp: the variant services make a Variant of each
    type the glue hands over, which the exercise shows with its type and value;
    the getters read them as the language's Variant does (Type, IntegerValue,
    DoubleValue, StringValue), a structure comes back into a buffer of its
    length only, and every variant is released."""
    j = report(a, a.modules["ph_sdk_variants"], "--exercise")
    check(j["findings"] == [] and j["notOffered"] == [], f"findings {j['findings']}, {j['notOffered']}")
    check(j["references"]["balanced"] and j["references"]["live"] == 0, f"{j['references']}")
    answers = {c["member"]: c["result"]["value"] for c in j["exercise"]}
    # (member, type, value): a Currency of 12345 ten-thousandths, 'TEXT' as a number.
    table = [("MakeString", "String", "plain"), ("MakeInteger", "Integer", -42),
             ("MakeInt32", "Int32", -7), ("MakeInt64", "Int64", 2 ** 40),
             ("MakeUInt32", "UInt32", 4000000000), ("MakeUInt64", "UInt64", 5),
             ("MakeDouble", "Double", 2.75), ("MakeSingle", "Single", 0.5),
             ("MakeBoolean", "Boolean", True), ("MakeColor", "Color", 0x336699),
             ("MakeCurrency", "Currency", 1.2345), ("MakeOSType", "OSType", 0x54455854),
             ("MakeCString", "CString", "c text"), ("MakeWString", "WString", "w\u00e9"),
             ("MakePString", "PString", "pas"), ("MakeText", "Text", "t\u00e9")]
    for member, type_, value in table:
        got = answers[member]
        check(got and got["handle"] == "object" and got["class"] == "Variant"
              and got["variant"] == {"type": type_, "value": value}, f"{member}: {got!r}")
    check(answers["MakeStructure"]["variant"] == {"type": "Structure", "size": 8,
                                                  "bytes": "0300000004000000"},
          f"MakeStructure: {answers['MakeStructure']!r}")
    # Type, IntegerValue, DoubleValue and StringValue of an Int32 -7, a Double 2.75,
    # the String "12.5x", True, a Color, an OSType, a Currency 1.2345, a structure.
    read = ["2,-7,-7.000000,-7", "5,2,2.750000,2.75", "8,12,12.500000,12.5x",
            "11,1,1.000000,True", "16,3368601,3368601.000000,&h00336699",
            "23,1413830740,1413830740.000000,TEXT", "6,1,1.234500,1.2345", "36,-,-,-"]
    # ... and StringValue once more through the C string getter.
    read = [r + "," + r.split(",")[3] for r in read]
    check(answers["Read"]["text"] == " | ".join(read), f"Read: {answers['Read']['text']!r}")
    # Back: the whole structure (x 3, y 4); a shorter buffer and an Int32 variant refused.
    check(answers["Back"]["text"] == "1 3,4 0 0", f"Back: {answers['Back']['text']!r}")


# --- Runners ---------------------------------------------------------------------------

# What Wine says on its first run in a new prefix, and qemu of a program it
# cannot run, on standard error.
WINE_FIRST_RUN = ["wine: created the configuration directory '/tmp/prefix'",
                  "0050:err:ole:StdMarshalImpl_MarshalInterface Failed to create ifstub",
                  "wine: configuration in L\"/tmp/prefix\" has been updated."]


def case_runner_outcomes(a):
    # A runner that starts its target's plugin-host gives that host's report,
    # whatever it prints on standard error first; one that is missing, or
    # starts but cannot run the host, is no-runner with its reason, never
    # unloadable. The runner here is a script standing in for Wine or qemu:
    # it runs this plugin-host (by the command the case was given).
    if a.row["format"] == "pe":
        skip("runner outcomes", "a Windows plugin-host cannot start a shell script as a runner")
        return
    import shlex
    host = a.command[-1]
    chatter = "".join(f"echo {shlex.quote(l)} >&2\n" for l in WINE_FIRST_RUN)
    starts = " ".join(shlex.quote(w) for w in a.command)
    # (name, the runner script's body or None for a missing runner, findings, detail)
    table = [("chatty", chatter + f'shift\nexec {starts} "$@"\n', [], None),
             ("wrong-machine", "echo \"wine: Bad EXE format for $1.\" >&2\nexit 53\n",
              ["no-runner"], "Bad EXE format for"),
             ("silent-failure", "exit 1\n", ["no-runner"], "exit 1"),
             ("no-report", 'shift\necho "{}" >&2\nexit 0\n', ["no-runner"], "exit 0"),
             ("missing", None, ["no-runner"], "not found")]
    with tempfile.TemporaryDirectory() as d:
        package = make_package(Path(d) / "p.xojo_plugin", good_package(a))
        for name, body, want, detail in table:
            runner = Path(d) / name
            if body is not None:
                runner.write_text("#!/bin/sh\n" + body)
                runner.chmod(0o755)
            j = package_json(a, package, "--host", f"{a.target}={host}",
                             "--runner", f"{a.target}={runner}", want_rc=1 if want else 0)
            for e in j["entries"]:
                check(e["findings"] == want, f"{name}: findings {e['findings']!r}, want {want!r}")
                check((e["classes"] == 2) == (want == []), f"{name}: classes {e['classes']!r}")
                check(detail is None or detail in (e["detail"] or ""),
                      f"{name}: detail {e['detail']!r}, want {detail!r} in it")
                check(all(l not in (e["detail"] or "") for l in WINE_FIRST_RUN),
                      f"{name}: the runner's messages taken for the module's: {e['detail']!r}")


# --- What a module prints -------------------------------------------------------------

# The noisy fixture's lines: one per way of printing, at each moment it prints.
NOISE_WHEN = ["loading", "at start-up", "in a member"]


def noise_lines(a, when):
    ways = ["through stdout", "through descriptor 1"]
    if a.row["format"] == "pe":
        ways.append("through the standard output handle")
    return [f"noise: {w}, {way}" for w in when for way in ways]


def case_module_output(a):
    # Whatever the module writes to its standard output goes to standard
    # error: the report alone is on standard output, in every form, whole,
    # and the package check reads it (the module is not unloadable).
    m = a.modules["ph_noisy"]
    with tempfile.TemporaryDirectory() as d:
        # The noisy module alone (beside another, the surfaces would differ).
        res = "NoisyPlugin/Build Resources"
        files = {"NoisyPlugin/IDE Resources/Help/index.html": b"<html></html>\n"}
        for folder in [HOME[a.target]] + ([WINUI[a.target]] if a.target in WINUI else []):
            files[f"{res}/{folder}/noisy{Path(m).suffix}"] = Path(m).read_bytes()
        package = make_package(Path(d) / "p.xojo_plugin", files)
        # (arguments, the moments the module prints, the form of the report)
        table = [([m, "--json"], NOISE_WHEN[:2], "json"),
                 ([m], NOISE_WHEN[:2], "text"),
                 ([m, "--html"], NOISE_WHEN[:2], "html"),
                 ([m, "--exercise", "--json"], NOISE_WHEN, "json"),
                 ([m, "--exercise"], NOISE_WHEN, "text"),
                 ([package, "--json"], [], "package")]
        for extra, when, form in table:
            rc, out, err = run(a, *extra)
            check(rc == 0, f"{extra}: exit {rc}, want 0; stderr {err[-400:]!r}")
            check("noise:" not in out, f"{extra}: the module's output in the report: {out[:400]!r}")
            for line in noise_lines(a, when):
                check(line in err.split("\n"), f"{extra}: {line!r} not on stderr: {err[-600:]!r}")
            if form == "text":
                check(out.startswith("module "), f"{extra}: the text starts {out[:80]!r}")
            elif form == "html":
                check(out.lstrip().lower().startswith("<!doctype html"), f"{extra}: {out[:80]!r}")
            else:
                try:
                    j = json.loads(out)
                except ValueError as e:
                    check(False, f"{extra}: not JSON ({e}): {out[:300]!r}")
                    continue
                if form == "json":
                    check([c["name"] for c in j["classes"]] == ["NoisyQVX"], f"{extra}: classes")
                    check(j["findings"] == [], f"{extra}: findings {j['findings']!r}")
                else:
                    rows = {e["path"]: e for e in j["entries"]}
                    noisy = [e for p, e in rows.items() if "/noisy" in p]
                    check(len(noisy) == (2 if a.target in WINUI else 1), f"rows {list(rows)!r}")
                    for e in noisy:
                        check((e["findings"], e["classes"]) == ([], 1), f"noisy row {e!r}")


# --- A CI matrix: --targets, merge, JUnit ------------------------------------------

# A stand-in plugin-host of another target that answers with a stored report,
# as case_package_targets uses it.
def other_target_headers(a):
    """The other Linux target (32-bit ARM, or x86 where this is ARM), its
    folder and a header of its machine (EM_ARM 40, EM_386 3), which is all
    its row needs; and a Windows x86-64 header."""
    import struct
    elf, folder, machine = ("linux-x86", "Linux X86", 3) if a.target == "linux-arm" \
        else ("linux-arm", "Linux ARM", 40)
    header = b"\x7fELF" + bytes([1, 1, 1]) + bytes(9) + struct.pack("<HH", 3, machine) + bytes(44)
    pe = bytearray(256)
    pe[0:2] = b"MZ"
    pe[0x3C:0x40] = struct.pack("<I", 0x80)
    pe[0x80:0x86] = b"PE\0\0" + struct.pack("<H", 0x8664)
    return elf, folder, header, pe


def matrix_package(a, d, change=None):
    """A package of three targets' modules: this target's fixture, and two
    other targets' (a Linux one and Windows x86-64) whose stand-in hosts
    answer with this fixture's report under their own target, the Linux
    one changed by `change`. Answers the package and its --host options."""
    elf, folder, header, pe = other_target_headers(a)
    script = Path(d) / "echo_host.py"
    script.write_text(ECHO_HOST)
    files = good_package(a)
    hosts = []
    _, out, _ = run(a, a.fixture, "--json")
    for target, fold, file, data, edit in [(elf, folder, "m.so", header, change),
                                           ("windows-x86-64", "Windows x86-64", "m.dll", bytes(pe), None)]:
        r = json.loads(out)
        r["target"] = target
        if edit:
            edit(r)
        stored = Path(d) / f"{target}.json"
        stored.write_text(json.dumps(r))
        run_file = Path(d) / f"{target}.run"
        run_file.write_text(f"{sys.executable}\n{script}\n{stored}\n")
        files[f"FixturePlugin/Build Resources/{fold}/{file}"] = data
        hosts += ["--host", f"{target}={run_file}"]
    return make_package(Path(d) / "matrix.xojo_plugin", files), hosts, [a.target, elf, "windows-x86-64"]


def no_stand_in(a, what):
    if a.row["format"] == "pe":
        skip(what, "the stand-in plugin-hosts are scripts, which a Windows plugin-host cannot start")
        return True
    return False


def case_targets_selection(a):
    # --targets runs only the rows of the targets it names (any letter case);
    # the others are skipped as not-selected, in every output, and their
    # plugin-hosts are not started: a --host that does not exist is not
    # even looked at.
    if no_stand_in(a, "targets_selection"):
        return
    with tempfile.TemporaryDirectory() as d:
        package, hosts, (own, elf, win) = matrix_package(a, d)
        missing = ["--host", f"{own}=/nonexistent/plugin-host"]  # this target's own row
        # --targets, the targets whose rows run, the exit status
        table = [(None, {own, elf, win}, 0),
                 (own.upper(), {own}, 0),
                 (f"{elf},{win.title()}", {elf, win}, 0),
                 (f"{win},{win}", {win}, 0),
                 (next(t for t in ("linux-arm64", "linux-x86", "windows-x86")
                       if t not in (own, elf, win)), set(), 1)]  # a target with no module here
        for value, ran, want_rc in table:
            extra = ["--targets", value] if value else []
            j = package_json(a, package, *hosts, *extra, want_rc=want_rc)
            rows = {e["target"]: e for e in j["entries"] if e["target"]}
            for t, e in rows.items():
                if t in ran:
                    check("not-selected" not in e["findings"] and e["ranAs"] == t,
                          f"--targets {value}: {t} should have run: {e['findings']} {e['detail']!r}")
                else:
                    check(e["findings"] == ["not-selected"] and e["detail"] == "not selected"
                          and e["classes"] is None, f"--targets {value}: {t}: {e['findings']} {e['detail']!r}")
            check(j["modulesRun"] == len(ran), f"--targets {value}: modulesRun {j['modulesRun']}")
            check(("nothing-run" in j["entries"][0]["findings"]) is False, "a package finding in a row")
            rc, text, _ = run(a, package, *hosts, *extra)
            found = text.split("\nfindings ")[-1]
            check(("not-selected" in found) == (len(ran) < 3), f"--targets {value}: text {found!r}")
            if len(ran) < 3:
                check(": not selected" in text, f"--targets {value}: the text's details: {text!r}")
                rc, html, _ = run(a, package, *hosts, *extra, "--html")
                check("not-selected" in html and "not selected" in html, f"--targets {value}: html")
        # A host that does not exist is a no-runner row only when its target is selected.
        j = package_json(a, package, *hosts, "--targets", elf, *missing)
        mine = [e for e in j["entries"] if e["target"] == own]
        check(mine and all(e["findings"] == ["not-selected"] for e in mine), f"own rows {mine!r}")
        j = package_json(a, package, *hosts, *missing, want_rc=1)
        mine = [e for e in j["entries"] if e["target"] == own]
        check(mine and all("no-runner" in e["findings"] for e in mine), f"own rows {mine!r}")
    # A name that is no target's is exit 2, naming it.
    for value, mention in [("bogus", "'bogus'"), ("linux-x86-64,windows", "'windows'"),
                           ("linux-x86-64,", "''"), ("", "''")]:
        usage_error(a, [a.fixture, "--targets", value], mention)
    usage_error(a, ["diff", a.fixture, a.fixture, "--targets", "linux-arm"], "--targets")


def merge(a, reports, *extra, want_rc=0):
    return json_run(a, f"merge {extra}", "merge", *[str(r) for r in reports], *extra,
                    want_rc=want_rc)


def case_merge_matrix(a):
    # The reports of a matrix, each job a --targets of its own, merged: the
    # report one check of every target writes, byte for byte as JSON (the
    # package report holds no time, path of the run or address: no key is
    # set aside), with the same findings and exit status; the surfaces are
    # compared across all rows again, so a difference between the rows of
    # two jobs is found.
    if no_stand_in(a, "merge_matrix"):
        return

    def result(r):
        for m in r["classes"][0]["methods"]:
            if m["declaration"] == "Twice(x as integer) as integer":
                m["declaration"] = "Twice(x as integer) as double"

    # the Linux stand-in's change, --fail-on, the exit status of one check
    table = [(None, [], 0), (result, [], 1), (result, ["--fail-on", "none"], 0)]
    for change, fail_on, want_rc in table:
        what = f"{change.__name__ if change else 'same'} {fail_on}"
        with tempfile.TemporaryDirectory() as d:
            package, hosts, ts = matrix_package(a, d, change)
            rc, one, err = run(a, package, "--json", *hosts, *fail_on)
            check(rc == want_rc, f"{what}: one check: exit {rc}, want {want_rc}; {err[-300:]!r}")
            whole = json.loads(one)
            check(whole["surfacesSame"] is (change is None), f"{what}: surfacesSame {whole['surfacesSame']}")
            # One job per target, and two jobs of one and two targets.
            for split in [[[t] for t in ts], [ts[:2], ts[2:]], [[ts[2]], [ts[0], ts[1]]]]:
                reports = []
                for k, part in enumerate(split):
                    path = Path(d) / f"job{k}.json"
                    rc, out, _ = run(a, package, "--json", *hosts, "--targets", ",".join(part),
                                     "--fail-on", "none")
                    path.write_text(out)
                    reports.append(path)
                m = merge(a, reports, *fail_on, want_rc=want_rc)
                check(m == whole, f"{what} {split}: merged differs from one check: "
                      f"{[k for k in whole if whole[k] != m.get(k)]}")
                rc, text, _ = run(a, "merge", *map(str, reports), *fail_on)
                _, single, _ = run(a, package, *hosts, *fail_on)
                check(rc == want_rc and text == single, f"{what} {split}: text {text!r} vs {single!r}")
            if change:
                lines = [l.strip() for l in text.split("\n") if "changed" in l]
                check(lines == ['breaking    changed  class FixtureQVX, method "Twice(x as integer) '
                                'as integer": return type "integer" -> "double"'], f"{what}: {lines!r}")


def case_merge_refusals(a):
    # merge joins the reports of one package (the same digest of its files'
    # names, sizes and bytes), of modules started with the same options, each
    # row run by one report at most, in this plugin-host's package schema.
    if no_stand_in(a, "merge_refusals"):
        return
    with tempfile.TemporaryDirectory() as d:
        package, hosts, (own, elf, win) = matrix_package(a, d)

        def job(name, *extra):
            path = Path(d) / f"{name}.json"
            _, out, _ = run(a, package, "--json", *hosts, "--fail-on", "none", *extra)
            path.write_text(out)
            return path

        mine, other = job("mine", "--targets", own), job("other", "--targets", f"{elf},{win}")
        twice = job("twice", "--targets", f"{own},{elf}")
        exercised = job("exercised", "--targets", win, "--exercise")
        old = Path(d) / "old.json"
        r = json.loads(mine.read_text())
        r["schema"] = 2
        old.write_text(json.dumps(r))
        (Path(d) / "more").mkdir()
        files = good_package(a)
        files["FixturePlugin/IDE Resources/Help/more.html"] = b"<html></html>\n"
        another = make_package(Path(d) / "more" / "matrix.xojo_plugin", files)
        _, out, _ = run(a, another, "--json", "--fail-on", "none")
        (Path(d) / "another.json").write_text(out)
        module = Path(d) / "module.json"
        module.write_text(run(a, a.fixture, "--json")[1])
        text = Path(d) / "text.json"
        text.write_text("package text\n")
        # the reports, what the line names
        table = [([mine, Path(d) / "another.json"], "two packages"),
                 ([mine, twice], "both ran"),
                 ([other, exercised], "other options"),
                 ([mine, old], "schema 2"),
                 ([module], "no package report"),
                 ([text], "not a JSON report"),
                 ([Path(d) / "absent.json"], "absent.json"),
                 ([], "merge needs")]
        for reports, mention in table:
            usage_error(a, ["merge"] + [str(r) for r in reports], mention)
        # The two that are right join.
        m = merge(a, [mine, other])
        check(m["modulesRun"] == 3, f"merged modulesRun {m['modulesRun']}")


# The JUnit schema that CI dashboards read, as the Jenkins (Ant) JUnit XSD
# lays it out; written here from that schema's published structure, since no
# Debian package ships it.
JUNIT_XSD = Path(__file__).resolve().parent / "junit.xsd"


def junit_valid(path):
    """None when xmllint finds `path` valid against the JUnit schema, else its message."""
    import shutil
    if not shutil.which("xmllint"):
        return "skip"
    p = subprocess.run(["xmllint", "--noout", "--schema", str(JUNIT_XSD), str(path)],
                       capture_output=True, text=True)
    return None if p.returncode == 0 else p.stderr.strip()[-600:]


def junit_cases(path):
    """{(classname, name): (result, message, text)} of a JUnit file."""
    import xml.etree.ElementTree as ET
    out = {}
    root = ET.parse(path).getroot()
    for tc in root.iter("testcase"):
        result, message, text = "passed", None, None
        for tag in ("failure", "error", "skipped"):
            e = tc.find(tag)
            if e is not None:
                result, message, text = tag, e.get("message"), e.text or ""
        out[(tc.get("classname"), tc.get("name"))] = (result, message, text)
    return root, out


def case_junit_schema(a):
    # The schema itself refuses what a dashboard could not read, so that a
    # valid file means something.
    import shutil
    if not shutil.which("xmllint"):
        skip("junit_schema", "xmllint (Debian's libxml2-utils) is not installed")
        return
    good = '<testsuites><testsuite name="s" tests="1"><testcase classname="c" name="n"/></testsuite></testsuites>'
    bad = ['<testsuites><testsuite name="s" tests="1"><testcase classname="c"/></testsuite></testsuites>',
           '<testsuites><testsuite tests="1"><testcase name="n"/></testsuite></testsuites>',
           '<testsuites><testsuite name="s" tests="1"><testcase name="n"><failed/></testcase></testsuite></testsuites>',
           '<testsuites><testsuite name="s" tests="x"/></testsuites>']
    with tempfile.TemporaryDirectory() as d:
        f = Path(d) / "j.xml"
        f.write_text(good)
        check(junit_valid(f) is None, f"the schema refuses {good}: {junit_valid(f)}")
        for b in bad:
            f.write_text(b)
            check(junit_valid(f) is not None, f"the schema takes {b}")


def check_junit(a, d, what, command, want_rc, want):
    """Runs `command` with --junit: its exit status, the file valid JUnit, the cases of
    `want` as it says, and the counts adding up."""
    out = Path(d) / "junit.xml"
    if out.exists():
        out.unlink()
    rc, _, err = run(a, *command, "--junit", str(out))
    check(rc == want_rc, f"{what}: exit {rc}, want {want_rc}; {err[-300:]!r}")
    if not check(out.exists(), f"{what}: no JUnit file"):
        return
    invalid = junit_valid(out)
    if invalid == "skip":
        skip(f"junit {what} valid", "xmllint (Debian's libxml2-utils) is not installed")
    else:
        check(invalid is None, f"{what}: not valid JUnit: {invalid}")
    root, cases_ = junit_cases(out)
    for key, (result, part) in want.items():
        got = cases_.get(key)
        if not check(got is not None, f"{what}: no case {key}: {sorted(cases_)[:8]}"):
            continue
        check(got[0] == result, f"{what}: {key}: {got[0]}, want {result} ({got})")
        if part:
            check(part in (got[1] or "") + (got[2] or ""), f"{what}: {key}: {part!r} not in {got}")
    suites = list(root.iter("testsuite"))
    count = lambda r: sum(1 for v in cases_.values() if v[0] == r)
    check(int(root.get("tests")) == len(cases_) == sum(int(s.get("tests")) for s in suites),
          f"{what}: tests {root.get('tests')} of {len(cases_)}")
    check(int(root.get("failures")) == count("failure") and
          int(root.get("errors")) == count("error") and
          sum(int(s.get("skipped")) for s in suites) == count("skipped"),
          f"{what}: counts {root.attrib}")
    check(float(root.get("time")) >= 0, f"{what}: time {root.get('time')!r}")
    # Exit 1 or 3 is a failure or an error in the file; exit 0 is none.
    check((want_rc == 0) == (count("failure") + count("error") == 0), f"{what}: verdicts")


def case_junit_module(a):
    # Module mode's JUnit file, on every target (on Windows through the
    # supervisor): a case per module check, a fault an error with its line.
    fault = a.modules["ph_fault_startup"]
    # the command, its exit status, and some of its cases as in case_junit_reports
    table = [("a module", [a.fixture], 0,
              {(a.fixture, "problems"): ("passed", None), (a.fixture, "fault"): ("passed", None),
               (a.fixture, "not-offered"): ("skipped", "off")}),
             ("malformed records", [a.broken], 1,
              {(a.broken, "problems"): ("failure", "BrokenQVX: property 1 name is nil"),
               (a.broken, "fault"): ("passed", None)}),
             ("a fault", [fault, "--null-lookup"], 3,
              {(fault, "fault"): ("error", "at start-up, in REALPluginMain"),
               (fault, "problems"): ("passed", None),
               (fault, "not-offered"): ("skipped", "off")}),
             ("a fault not failing", [fault, "--null-lookup", "--fail-on", "default,-fault"], 0,
              {(fault, "fault"): ("skipped", "off")})]
    with tempfile.TemporaryDirectory() as d:
        for what, command, want_rc, want in table:
            check_junit(a, d, what, command, want_rc, want)
            if what == "a module":
                import xml.etree.ElementTree as ET
                names = [tc.get("name") for tc in ET.parse(Path(d) / "junit.xml").getroot().iter("testcase")]
                check(names == [c[0] for c in CHECKS if c[1] == "module"], f"module cases {names}")


def case_junit_reports(a):
    # --junit: a test case per module and check. A check that found something
    # and that --fail-on names fails (an error for a crash), with the
    # finding's text; a check --fail-on does not name is skipped "off"; a
    # module that was not checked skips its cases with the reason. Every file
    # is valid JUnit, and the counts add up.
    if no_stand_in(a, "junit_reports"):
        return
    import shutil
    fixture_row = f"FixturePlugin/Build Resources/{HOME[a.target]}/{Path(a.fixture).name}"
    with tempfile.TemporaryDirectory() as d:
        package, hosts, (own, elf, win) = matrix_package(a, d)
        broken = dict(good_package(a))
        broken[f"FixturePlugin/Build Resources/{HOME[a.target]}/{Path(a.broken).name}"] = \
            Path(a.broken).read_bytes()
        broken_pkg = make_package(Path(d) / "broken.xojo_plugin", broken)
        broken_row = f"FixturePlugin/Build Resources/{HOME[a.target]}/{Path(a.broken).name}"
        elf_row = f"FixturePlugin/Build Resources/{HOME[elf]}/m.so"
        fault = a.modules["ph_fault_startup"]
        # the command, its exit status, and some of its cases:
        # (classname, name) -> (result, a part of the message or text)
        table = [
            ("passing", [package, *hosts], 0,
             {(fixture_row, "problems"): ("passed", None),
              (fixture_row, "not-offered"): ("skipped", "off"),
              (package, "nothing-run"): ("passed", None)}),
            ("a failure", [broken_pkg], 1,
             {(broken_row, "problems"): ("failure", "BrokenQVX: property 1 name is nil"),
              (fixture_row, "problems"): ("passed", None)}),
            ("skips", [package, *hosts, "--targets", f"{own},{win}"], 0,
             {(elf_row, "problems"): ("skipped", "not selected"),
              (elf_row, "not-selected"): ("skipped", "off"),
              (fixture_row, "fault"): ("passed", None)}),
            ("skips failing", [package, *hosts, "--targets", own, "--fail-on", "default,not-selected"], 1,
             {(elf_row, "not-selected"): ("failure", "not selected"),
              (elf_row, "fault"): ("skipped", "not selected")}),
            ("no runner", [package, "--host", f"{elf}=/nonexistent/plugin-host",
                           "--host", f"{win}={hosts[3].split('=', 1)[1]}"], 1,
             {(elf_row, "no-runner"): ("failure", "/nonexistent/plugin-host"),
              (elf_row, "problems"): ("skipped", "no-runner: ")}),
        ]
        for what, command, want_rc, want in table:
            check_junit(a, d, what, command, want_rc, want)
        # merge writes one too, of the report it makes.
        jobs = []
        for k, t in enumerate([own, f"{elf},{win}"]):
            path = Path(d) / f"job{k}.json"
            path.write_text(run(a, package, "--json", *hosts, "--targets", t)[1])
            jobs.append(str(path))
        out = Path(d) / "merged.xml"
        rc, _, err = run(a, "merge", *jobs, "--junit", str(out))
        check(rc == 0 and out.exists(), f"merge --junit: exit {rc} {err!r}")
        if out.exists():
            _, merged = junit_cases(out)
            check(merged.get((elf_row, "problems"), ("?",))[0] == "passed", f"merged: {merged.get((elf_row, 'problems'))}")
        usage_error(a, ["diff", a.fixture, a.fixture, "--junit", str(out)], "JUnit")
        usage_error(a, [package, "--junit", str(out), "--output", str(out)], "one file")
        usage_error(a, [package, "--junit", package], "names the package")
        copy = Path(d) / Path(a.fixture).name
        shutil.copy(a.fixture, copy)
        usage_error(a, [str(copy), "--junit", str(copy)], "names the module file")
        check(copy.read_bytes() == Path(a.fixture).read_bytes(), "--junit wrote over the module")

# --- Exceptions a module handles itself (Windows) --------------------------------------

# Each kind of exception that ph_handled_KIND raises and handles in its static
# initialiser, in REALPluginMain and in HandledQVX.Handled (fixture_handled.cpp).
HANDLED_ROWS = [
    ("cxx", "a C++ exception thrown and caught by the module"),
    ("access", "a read through nil that the module's own frame handler skips"),
    ("illegal", "an undefined instruction that the module's own frame handler skips"),
]


def case_handled_exceptions(a):
    """On Windows an exception that a frame of the module handles is no
    fault: the load succeeds, start-up runs, the class is listed and the
    member answers that the module handled all three (load, start-up, the
    call), exit 0."""
    if not a.target.startswith("windows-"):
        skip("exceptions handled by the module", "Windows only: a module's frame handlers "
             "(SEH, C++ catch) come before the host's there; natively a fault is a signal")
        return
    for kind, what in HANDLED_ROWS:
        name = "ph_handled_" + kind
        if name not in a.modules:
            skip(what, f"{name} is not built for {a.target}")
            continue
        for extra in ([], ["--exercise"]):
            rc, out, err = run(a, a.modules[name], *extra, "--json")
            check(rc == 0, f"{what} {extra}: exit code {rc}, want 0; stderr {err[:300]!r}")
            try:
                j = json.loads(out)
            except ValueError as e:
                check(False, f"{what} {extra}: output is not JSON ({e}): {out[:300]!r}")
                continue
            check(j.get("fault") is None and j.get("memberFaults") == [],
                  f"{what} {extra}: fault {j.get('fault')!r}")
            check([c["name"] for c in j.get("classes", [])] == ["HandledQVX"],
                  f"{what} {extra}: classes {j.get('classes')!r}")
            check(j.get("startupLookups") == ["PluginRegisterClass"],
                  f"{what} {extra}: startupLookups {j.get('startupLookups')!r}")
            if extra:
                calls = [(c["member"], c["result"].get("value")) for c in j.get("exercise") or []]
                check(calls == [("Handled", 3)], f"{what}: the calls {calls!r}")
            for t in DEBUGGER_TEXT:
                check(t not in out and t not in err, f"{what} {extra}: debugger text {t!r}")


def cases():
    """Every case, by the name after case_, in the order written."""
    return [name[len("case_"):] for name, f in globals().items()
            if name.startswith("case_") and callable(f)]


def main():
    if sys.argv[1:] == ["--list"]:
        print("\n".join(cases()))
        return 0
    p = argparse.ArgumentParser()
    p.add_argument("case")
    p.add_argument("--fixture", required=True)
    p.add_argument("--broken", required=True)
    p.add_argument("--noentry", required=True)
    p.add_argument("--text-file", required=True)
    p.add_argument("--module", action="append", default=[], help="NAME=PATH of a fixture")
    p.add_argument("--target", required=True, help="the target plugin-host was built for")
    p.add_argument("command", nargs="+")
    args = p.parse_args()
    if args.case not in cases():
        p.error(f"no case {args.case!r}; the cases: {', '.join(cases())}")
    args.modules = dict(m.split("=", 1) for m in args.module)
    args.row = targets.named(args.target)
    globals()["case_" + args.case](args)
    return finish()


if __name__ == "__main__":
    sys.exit(main())
