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


def check(cond, what):
    if not cond:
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
    check(j["schema"] == 4, "schema 4")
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
                              "explainedBy": []},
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
    check(kept.get(("Ready", "setter")) == (True, None), "Ready read true before: cannot tell")
    check(kept.get(("Enabled", "methodSetter")) == (False, False), "Enabled method setter")
    check(kept.get(("Shared", "sharedSetter")) == (99, False), "Shared not kept")
    check(kept.get(("Switch", "sharedSetter")) == (True, True), "Switch kept")
    check(call(calls, F, "SwitchNow", "sharedMethod")["result"].get("value") is False,
          "a kept switch is set back to what it was")
    check(not any("readBack" in c for c in calls if c["member"] == "Limit"),
          "no read-back without a setter")
    received = call(calls, F, "Received", "method")["result"].get("value", {}).get("text")
    # 32-bit ARM extends a Boolean argument to its whole word (AAPCS).
    garbage_true = "0x1" if a.row["machine"] == "ARM" else \
        {8: "0xdeadbeef00000001", 4: "0xdeadbe01"}[j["pointerBytes"]]
    check(received == f"Count=7 Ratio=1.500000 Scale=2.500000 Ready={garbage_true} "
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
    check(j["schema"] == 4, "schema 4")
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


def case_fault_recovery(a):
    """Every member that faults or hangs is a finding; the members after it
    are still called, and it is not called again."""
    m = a.modules["ph_hang"]
    rc, out, err = run(a, m, "--exercise", "--json", "--time-limit", "1")
    check(rc == FAULT_EXIT, f"exit code {rc}, want {FAULT_EXIT}; {err[:300]!r}")
    j = json.loads(out)
    calls = [(c["member"], c["call"], c["result"].get("value")) for c in j["exercise"]]
    check(calls == [("Before", "method", 1), ("After", "method", 2), ("Last", "sharedMethod", 3)],
          f"the calls {calls!r}")
    found = [(g["member"], g["timedOut"]) for g in j["memberFaults"]]
    check(found == [("Poke", False), ("Spin", True), ("Trap", False)], f"findings {found!r}")
    poke, spin, trap = j["memberFaults"]
    check(poke["signal"] in SIGNALS and poke["address"] == "0x30", f"Poke {poke!r}")
    check(spin["signal"] == "TIMEOUT" and "did not return within 1 s" in spin["line"], f"{spin!r}")
    check(trap["signal"] in {"SIGILL", "SIGTRAP", "EXCEPTION_ILLEGAL_INSTRUCTION",
                             "EXCEPTION_BREAKPOINT"}, f"Trap {trap!r}")
    check(j["fault"] == {k: v for k, v in poke.items() if k != "timedOut"},
          "the first finding is the fault")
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


def package_json(a, package, *extra, want_rc=0):
    rc, out, err = run(a, package, "--json", *extra)
    check(rc == want_rc, f"package {extra}: exit {rc}, want {want_rc}; {err[-400:]!r}")
    try:
        return json.loads(out)
    except ValueError:
        check(False, f"package: not JSON: {out[:300]!r} {err[-300:]!r}")
        raise SystemExit(finish())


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
    "schema": 2, "module": "/a/old.so", "target": "linux-x86-64", "pointerBytes": 8,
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
    "schema": 2, "module": "/b/new.dll", "target": "windows-x86", "pointerBytes": 4,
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


# The checks, as docs/plugin-host.md describes them: name, scope, on by
# default, status when found.
CHECKS = [("layout", "package", True, "failed"), ("problems", "module", True, "failed"),
          ("unbalanced", "module", True, "failed"), ("not-offered", "module", False, "warning"),
          ("fault", "module", True, "crashed"), ("unloadable", "package", True, "failed"),
          ("no-runner", "package", True, "skipped"), ("differs", "package", True, "failed")]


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
    return p.returncode, p.stdout


# A diff of two fixed reports, byte for byte, as every target must print it.
WANT_DIFF_TEXT = (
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
        check(runs[0] == runs[1], f"{extra}: two runs differ")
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
        check(runs[0] == runs[1] and b"\r" not in runs[0][1], "package report twice")
        check(b"plugin-host-package" not in runs[0][1] and b"fakehost-" not in runs[0][1],
              "no temporary path in the package report")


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
