#!/usr/bin/python3
"""plugin-host's HTML pages in headless Chromium, driven over the DevTools
protocol (--remote-debugging-pipe): the page of modules that fault and the
page of a package of fixture modules are loaded from file://, and the DOM
the browser builds is read back. Each page must hold the matrix of checks
that its JSON report implies (read here on its own, from the JSON and the
registry of checks), a section per class with its members, each fault
beside its member, and must log no console error and load nothing.

The pages of the negative cases have an image, a script or both added, and
the checks must catch each of them.

usage: html_in_browser.py --plugin-host PH --chromium CHROMIUM --target T
                          --module NAME=PATH ... [unittest options]"""
import argparse
import fcntl
import json
import os
import queue
import subprocess
import sys
import tempfile
import threading
import unittest
from pathlib import Path

ARGS = None
SYMBOLS = "\u2713\u2717!\u2013"
FOUND = {"failed", "crashed", "warning", "skipped"}
NOT_CHECKED = {"skipped", "not-run", "no-runner"}
WAIT = 120  # seconds a browser step may take before the case fails


def plugin_host(*args, want=None):
    p = subprocess.run([ARGS.plugin_host, *args], capture_output=True, timeout=300)
    if want is not None and p.returncode != want:
        raise AssertionError(f"plugin-host {args}: exit {p.returncode}, want {want}: "
                             f"{p.stderr[-600:]!r}")
    return p.stdout.decode("utf-8")


def registry():
    """The checks as --list-checks names them: [{name, scope, status, ...}]."""
    return json.loads(plugin_host("--list-checks", "--json", want=0))


class Browser:
    """One headless Chromium, its DevTools protocol on two pipes: JSON
    messages separated by NUL, ours on its fd 3, its own on its fd 4."""

    def __init__(self):
        self.profile = tempfile.TemporaryDirectory()
        to_child, self._w = os.pipe()
        self._r, from_child = os.pipe()
        cmd = [ARGS.chromium, "--headless", "--disable-gpu", "--remote-debugging-pipe",
               "--disable-background-networking", "--disable-component-update",
               "--disable-sync", "--no-first-run", "--no-default-browser-check",
               f"--user-data-dir={self.profile.name}", "about:blank"]
        if os.geteuid() == 0:
            cmd.insert(1, "--no-sandbox")

        def onto_3_and_4():
            # Above 4 first, so that putting one on fd 3 or 4 cannot close the
            # other; dup2 leaves the copies open across exec, and every other
            # descriptor of ours closes there.
            a, b = (fcntl.fcntl(fd, fcntl.F_DUPFD_CLOEXEC, 10) for fd in (to_child, from_child))
            os.dup2(a, 3)
            os.dup2(b, 4)

        self.proc = subprocess.Popen(cmd, close_fds=False, preexec_fn=onto_3_and_4,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL, start_new_session=True)
        os.close(to_child)
        os.close(from_child)
        self._next = 0
        self._messages = queue.Queue()
        self._pending = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        buf = b""
        with os.fdopen(self._r, "rb", buffering=0) as f:
            while chunk := f.read(65536):
                buf += chunk
                *whole, buf = buf.split(b"\0")
                for m in whole:
                    self._messages.put(json.loads(m))
        self._messages.put(None)

    def _get(self):
        try:
            m = self._messages.get(timeout=WAIT)
        except queue.Empty:
            raise AssertionError("Chromium did not answer") from None
        if m is None:
            raise AssertionError("Chromium closed its pipe")
        return m

    def send(self, method, session=None, **params):
        self._next += 1
        msg = {"id": self._next, "method": method, "params": params}
        if session:
            msg["sessionId"] = session
        os.write(self._w, json.dumps(msg).encode() + b"\0")
        while True:
            m = self._get()
            if m.get("id") == self._next:
                if "error" in m:
                    raise AssertionError(f"{method}: {m['error']}")
                return m.get("result", {})
            self._pending.append(m)

    def event(self, method, session):
        """The events so far, and then the first `method` of `session`."""
        while True:
            for i, m in enumerate(self._pending):
                if m.get("method") == method and m.get("sessionId") == session:
                    return self._pending.pop(i)
            self._pending.append(self._get())

    def events(self, session):
        return [m for m in self._pending if m.get("sessionId") == session]

    def close(self):
        try:
            os.write(self._w, json.dumps({"id": 0, "method": "Browser.close"}).encode() + b"\0")
            self.proc.wait(timeout=30)
        except (OSError, subprocess.TimeoutExpired):
            pass
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, 9)
            self.proc.wait()
        os.close(self._w)
        self.profile.cleanup()


# What the page holds, as the DOM says: the matrix, the headings, every
# table row with the h2 section it lies in, and the page's policy.
EXTRACT = r"""(() => {
  const text = e => e.textContent.replace(/\s+/g, ' ').trim();
  const m = document.getElementById('checks');
  const mrows = m ? [...m.rows] : [];
  const color = e => { const s = getComputedStyle(e); return [s.backgroundColor, s.color]; };
  let section = null;
  const rows = [];
  for (const e of document.querySelectorAll('h2, tr')) {
    if (e.tagName === 'H2') { section = text(e); continue; }
    rows.push({section, cls: e.className, cells: [...e.cells].map(text),
               colors: [...e.cells].map(color)});
  }
  const csp = document.querySelector('meta[http-equiv="Content-Security-Policy"]');
  return {
    columns: mrows.length ? [...mrows[0].cells].slice(1).map(text) : [],
    matrix: mrows.slice(1).map(r => ({
      name: text(r.cells[0]),
      href: (r.cells[0].querySelector('a') || {getAttribute: () => null}).getAttribute('href'),
      cells: [...r.cells].slice(1).map(text), colors: [...r.cells].slice(1).map(color)})),
    h2: [...document.querySelectorAll('h2')].map(h => [h.id, text(h)]),
    boxes: [...document.querySelectorAll('.faults')].map(text),
    problems: [...document.querySelectorAll('#problems + .problems li')].map(text),
    rows, csp: csp ? csp.content : null,
    ids: [...document.querySelectorAll('[id]')].map(e => e.id),
    hrefs: [...document.querySelectorAll('a[href]')].map(a => a.getAttribute('href')),
  };
})()"""


def load(browser, page):
    """The DOM of `page` (a file), and what it logged and requested."""
    url = Path(page).resolve().as_uri()
    target = browser.send("Target.createTarget", url="about:blank")["targetId"]
    session = browser.send("Target.attachToTarget", targetId=target, flatten=True)["sessionId"]
    for domain in ("Runtime", "Log", "Network", "Page"):
        browser.send(f"{domain}.enable", session)
    browser.send("Page.navigate", session, url=url)
    browser.event("Page.loadEventFired", session)
    got = browser.send("Runtime.evaluate", session, expression=EXTRACT, returnByValue=True)
    if "exceptionDetails" in got:
        raise AssertionError(f"reading the DOM: {got['exceptionDetails']}")
    errors, requests = [], []
    for m in browser.events(session):
        p = m.get("params", {})
        if m["method"] == "Runtime.consoleAPICalled" and p["type"] in ("error", "assert", "warning"):
            errors.append(f"console.{p['type']}: {[a.get('value') for a in p['args']]}")
        elif m["method"] == "Runtime.exceptionThrown":
            errors.append(f"exception: {p['exceptionDetails'].get('text')}")
        elif m["method"] == "Log.entryAdded" and p["entry"]["level"] in ("error", "warning"):
            errors.append(f"log {p['entry']['level']}: {p['entry']['text']}")
        elif m["method"] == "Network.requestWillBeSent" and p["request"]["url"] != url:
            requests.append(p["request"]["url"])
    browser.send("Target.closeTarget", targetId=target)
    return got["result"]["value"], errors, requests


def word(cell):
    """The status a cell names in words: its first word after the symbol."""
    return cell.lstrip(SYMBOLS).split()[0] if cell.strip() else ""


class Pages(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.checks = registry()
        cls.status = {c["name"]: c["status"] for c in cls.checks}
        cls.browser = Browser()

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        cls.tmp.cleanup()

    def page(self, name, html):
        path = Path(self.tmp.name) / name
        path.write_text(html, "utf-8")
        return load(self.browser, path)

    def assert_clean(self, dom, errors, requests):
        self.assertEqual(errors, [], "the page logs no error")
        self.assertEqual(requests, [], "the page loads nothing")
        self.assertIn("default-src 'none'", dom["csp"] or "", "its policy forbids loading")
        self.assertEqual(len(dom["ids"]), len(set(dom["ids"])), "ids are unique")
        for h in dom["hrefs"]:
            self.assertTrue(h.startswith("#") and h[1:] in dom["ids"], f"href {h!r}")

    def assert_matrix(self, dom, columns, want):
        """`want`: {row name: {check: status}}, ok where not named."""
        self.assertEqual(dom["columns"], columns)
        self.assertEqual([r["name"] for r in dom["matrix"]], list(want))
        for row in dom["matrix"]:
            words = dict(zip(columns, map(word, row["cells"])))
            expected = {c: want[row["name"]].get(c, "ok") for c in columns}
            self.assertEqual(words, expected, row["name"])
            for c, cell in zip(columns, row["cells"]):
                if word(cell) != "n/a":
                    self.assertIn(cell[0], SYMBOLS, f"{row['name']} {c}: a symbol beside the word")

    # --- The module page ---------------------------------------------------------

    MODULES = [
        # fixture, options, what the checks find, the class, member -> the
        # words of the fault or problem beside it
        ("ph_fault_member", [], {"not-offered": "warning", "fault": "crashed"}, "FaultQVX",
         {"Poke(target As FaultQVX) As Integer": "fault: the module faulted in member FaultQVX.Poke (method"}),
        ("ph_fault_constructor", [], {"problems": "failed", "fault": "crashed"}, "FaultQVX", {}),
        ("ph_hang", ["--time-limit", "2"], {"fault": "crashed"}, "HangQVX",
         {"Poke as Integer": "SIGSEGV", "Spin as Integer": "did not return within 2 s",
          "Trap as Integer": "SIGILL"}),
        ("ph_fixture_broken", [], {"problems": "failed", "unbalanced": "failed"}, "BrokenQVX",
         {"Bogus as string": "problem: BrokenQVX: Bogus as string (method) answered a pointer "
                             "that is no host handle"}),
    ]

    def test_module_pages(self):
        columns = [c["name"] for c in self.checks if c["scope"] == "module"]
        for fixture, options, found, cls, beside_member in self.MODULES:
            with self.subTest(fixture=fixture):
                module = ARGS.module[fixture]
                report = json.loads(plugin_host(module, "--json", "--exercise", *options))
                # The JSON, read on its own, names what the table above says.
                self.assertEqual(sorted(report["findings"]), sorted(found))
                for check, status in found.items():
                    self.assertEqual(self.status[check], status, check)
                dom, errors, requests = self.page(
                    fixture + ".html", plugin_host(module, "--html", *options))
                self.assert_clean(dom, errors, requests)
                self.assert_matrix(dom, columns, {Path(module).name: found})
                # The class's section holds every member as registered.
                c = next(k for k in report["classes"] if k["name"] == cls)
                self.assertIn(cls, [t for _, t in dom["h2"]])
                rows = [r for r in dom["rows"] if r["section"] == cls]
                firsts = [r["cells"][0] for r in rows if r["cells"]]
                for m in c["methods"]:
                    self.assertIn(m["declaration"], firsts)
                for p in c["properties"]:
                    if p["name"]:
                        self.assertIn(f"{p['name']} as {p['type']}", firsts)
                # Each fault or problem in a row after its member's, and no
                # other row one.
                beside, member = {}, None
                for r in rows:
                    if r["cls"] != "fault":
                        member = r["cells"][0]
                        continue
                    self.assertIsNotNone(member, r)
                    beside[member] = beside.get(member, "") + r["cells"][0]
                self.assertEqual(sorted(beside), sorted(beside_member))
                for m, words in beside_member.items():
                    self.assertIn(words, beside.get(m, ""), m)
                # Every fault and problem is listed at the top too.
                lines = [f["line"] for f in report["memberFaults"]] + report["problems"]
                self.assertTrue(lines)
                for line in lines:
                    self.assertIn(" ".join(line.split()), dom["problems"])

    def test_constructor_fault_heads_its_class(self):
        module = ARGS.module["ph_fault_constructor"]
        dom, errors, requests = self.page("ctor.html", plugin_host(module, "--html"))
        self.assert_clean(dom, errors, requests)
        self.assertTrue([b for b in dom["boxes"] if "fault: the module faulted in member "
                         "FaultQVX.constructor (constructor)" in b], dom["boxes"])

    # --- The package page -------------------------------------------------------

    def package(self):
        """A package folder: the faulting module in this target's folder, a Mac
        module (not run here), and a module of another Linux target whose
        plugin-host is missing (no runner)."""
        rows = {r["name"]: r for r in json.loads(
            (Path(__file__).resolve().parents[2] / "packaging" / "targets.json").read_text())["targets"]}
        other = "linux-arm" if ARGS.target != "linux-arm" else "linux-x86-64"
        # e_type (3, a shared object) and e_machine, little-endian.
        machine = 40 if other == "linux-arm" else 62
        elf = (b"\x7fELF" + bytes([1 if other == "linux-arm" else 2, 1, 1]) + bytes(9) +
               (3).to_bytes(2, "little") + machine.to_bytes(2, "little") + bytes(44))
        # A thin 64-bit Mach-O image for macOS: one LC_BUILD_VERSION command.
        command = (0x32).to_bytes(4, "little") + (24).to_bytes(4, "little") + \
            (1).to_bytes(4, "little") + (0x000B0000).to_bytes(4, "little") * 2 + bytes(4)
        macho = b"".join(v.to_bytes(4, "little", signed=True) for v in
                         (0xFEEDFACF - (1 << 32), 0x0100000C, 0, 8, 1, len(command), 0, 0))
        macho += command + bytes(64)
        root = Path(self.tmp.name) / "Fixture.xojo_plugin" / "Fixture"
        res = root / "Build Resources"
        files = {res / rows[ARGS.target]["folder"] / "ph_fault_member.so":
                 Path(ARGS.module["ph_fault_member"]).read_bytes(),
                 res / "Mac arm64" / "a.dylib": macho,
                 res / rows[other]["folder"] / "other.so": elf,
                 root / "IDE Resources" / "Help" / "index.html": b"<html></html>\n"}
        for path, data in files.items():
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_bytes(data)
        missing = str(Path(self.tmp.name) / "no" / "plugin-host")
        return str(root.parent), ["--exercise", "--host", f"{other}={missing}"], other

    def test_package_page(self):
        package, options, other = self.package()
        report = json.loads(plugin_host(package, "--json", *options))
        module_checks = [c["name"] for c in self.checks if c["scope"] == "module"]
        wide = ["nothing-run", "palette-picture"]
        columns = [c["name"] for c in self.checks]
        # What each row's cells say, by the rules: a row's findings at their
        # checks' severity; a module not run leaves its module checks and the
        # comparison unchecked; the package's row holds the package-wide checks.
        by_target = {
            ARGS.target: {"not-offered": "warning", "fault": "crashed"},
            "mac-arm64": {"not-run": "skipped", "differs": "not-run",
                          **{c: "not-run" for c in module_checks}},
            other: {"no-runner": "skipped", "differs": "not-run",
                    **{c: "no-runner" for c in module_checks}},
        }
        want = {}
        for e in report["entries"]:
            cells = dict(by_target[e["target"]], **{c: "n/a" for c in wide})
            # The JSON, read on its own, names the same findings.
            self.assertEqual(sorted(e["findings"]),
                             sorted(c for c, s in cells.items() if s in FOUND), e["path"])
            want[f"{e['target']} {e['path']}"] = cells
        want["the package"] = {c: "n/a" for c in columns if c not in wide + ["layout"]}
        self.assertEqual(len(report["entries"]), 3)

        dom, errors, requests = self.page("package.html", plugin_host(package, "--html", *options))
        self.assert_clean(dom, errors, requests)
        self.assert_matrix(dom, columns, want)
        # Every row links to its section.
        sections = dict(dom["h2"])
        for row in dom["matrix"]:
            self.assertTrue(row["href"] and row["href"][1:] in sections, row["name"])
        # A row not checked is grey, not the colour of a failure, in the
        # matrix and in the modules' table.
        colors = {word(c): k for r in dom["matrix"] for c, k in zip(r["cells"], r["colors"])}
        for quiet in NOT_CHECKED:
            self.assertNotEqual(colors[quiet][0], colors["crashed"][0], quiet)
            self.assertNotEqual(colors[quiet][1], colors["crashed"][1], quiet)
        result = {r["cells"][1]: r["colors"][-1] for r in dom["rows"]
                  if r["section"] == "Modules" and len(r["cells"]) == 7}
        paths = {e["target"]: e["path"] for e in report["entries"]}
        self.assertNotEqual(result[paths["mac-arm64"]], result[paths[ARGS.target]])
        self.assertNotEqual(result[paths[other]], result[paths[ARGS.target]])
        # The surface, with the fault beside its member, naming its module.
        rows = [r for r in dom["rows"] if r["section"] == "Surface"]
        firsts = [r["cells"][0] for r in rows if r["cells"]]
        for m in report["surface"]["classes"][0]["methods"]:
            self.assertIn(m["declaration"], firsts)
        poke = firsts.index("Poke(target As FaultQVX) As Integer")
        self.assertEqual(rows[poke + 1]["cls"], "fault")
        self.assertIn(f"in {ARGS.target}: the module faulted in member FaultQVX.Poke",
                      rows[poke + 1]["cells"][0])
        self.assertEqual([r for r in rows if r["cls"] == "fault"], [rows[poke + 1]])

    def test_package_problem_beside_its_member(self):
        rows = {r["name"]: r for r in json.loads(
            (Path(__file__).resolve().parents[2] / "packaging" / "targets.json").read_text())["targets"]}
        root = Path(self.tmp.name) / "Broken.xojo_plugin" / "Broken"
        module = root / "Build Resources" / rows[ARGS.target]["folder"] / "broken.so"
        module.parent.mkdir(parents=True)
        module.write_bytes(Path(ARGS.module["ph_fixture_broken"]).read_bytes())
        (root / "IDE Resources" / "Help").mkdir(parents=True)
        (root / "IDE Resources" / "Help" / "index.html").write_bytes(b"<html></html>\n")
        report = json.loads(plugin_host(str(root.parent), "--json", "--exercise"))
        problem = [p for p in report["entries"][0]["problems"] if "Bogus as string (method)" in p]
        self.assertEqual(len(problem), 1, report["entries"][0]["problems"])
        dom, errors, requests = self.page(
            "broken-package.html", plugin_host(str(root.parent), "--html", "--exercise"))
        self.assert_clean(dom, errors, requests)
        surface = [r for r in dom["rows"] if r["section"] == "Surface"]
        firsts = [r["cells"][0] for r in surface]
        at = firsts.index("Bogus as string")
        self.assertEqual(surface[at + 1]["cls"], "fault")
        self.assertEqual(surface[at + 1]["cells"][0],
                         f"\u2717 problem in {ARGS.target}: {problem[0]}")
        self.assertEqual([r for r in surface if r["cls"] == "fault"], [surface[at + 1]])
        # Its module's section lists it at the top.
        self.assertTrue([b for b in dom["boxes"] if problem[0] in b], dom["boxes"])

    # --- The checks themselves can fail -----------------------------------------

    def test_checks_catch_what_a_page_must_not_do(self):
        page = plugin_host(ARGS.module["ph_fault_member"], "--html")
        policy = page[page.index("<meta http-equiv"):].split("\n", 1)[0]
        image = '<img src="http://127.0.0.1:9/pixel.png" alt="">'
        script = "<script>console.error('deliberate')</script>"
        # name, the page, and whether errors and requests are expected (None:
        # either; a request that fails may log its failure too).
        cases = [
            ("clean", page, False, False),
            ("image, no policy", page.replace(policy, "").replace("<main>", "<main>" + image),
             None, True),
            ("image under the policy", page.replace("<main>", "<main>" + image), None, True),
            ("script, no policy", page.replace(policy, "").replace("</main>", script + "</main>"),
             True, False),
            ("script under the policy", page.replace("</main>", script + "</main>"), True, False),
        ]
        for i, (name, html, want_errors, want_requests) in enumerate(cases):
            with self.subTest(case=name):
                if i:
                    self.assertNotEqual(html, page, "the case changes the page")
                _, errors, requests = self.page(f"negative-{i}.html", html)
                if want_errors is not None:
                    self.assertEqual(bool(errors), want_errors, errors)
                self.assertEqual(bool(requests), want_requests, requests)
                if want_requests:
                    self.assertEqual(requests, ["http://127.0.0.1:9/pixel.png"])
                if want_errors and "no policy" in name:
                    self.assertIn("deliberate", " ".join(errors))

if __name__ == "__main__":
    ap = argparse.ArgumentParser()
    ap.add_argument("--plugin-host", required=True)
    ap.add_argument("--chromium", default="chromium")
    ap.add_argument("--target", required=True)
    ap.add_argument("--module", action="append", default=[])
    ARGS, rest = ap.parse_known_args()
    ARGS.module = dict(m.split("=", 1) for m in ARGS.module)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
