#!/usr/bin/python3
"""The release archive's CI script (doc/ci/plugin-host-ci.sh) as a plug-in's CI runs it:
in an empty folder holding only the unpacked archive and a package of fixture modules,
with the archive's bin/ on PATH.

usage: check_ci_script.py ARCHIVE FIXTURE OTHER_FIXTURE

FIXTURE and OTHER_FIXTURE are modules of this machine's target that register other
classes, so that a package of the second, against a baseline of the first, is a
breaking change (a class removed). Expected: the good package exits 0 and leaves the
report, the page and a valid JUnit file; the changed one exits 1, says the breaking
change, and leaves them too; a matrix of one job merged gives the same verdicts."""
import json
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import targets  # noqa: E402

ARGS = sys.argv[1:]
REPO = Path(__file__).resolve().parent.parent
JUNIT_XSD = REPO / "tests" / "plugin_host" / "junit.xsd"


def home_folder():
    """The Build Resources folder of the machine's own target (the packager's)."""
    for row in targets.ROWS:
        if row["preset"] == targets.PACKAGER:
            return row["folder"], row["name"]
    raise SystemExit("no packager row in targets.json")


def package(root, module):
    folder, _ = home_folder()
    files = {f"P/Build Resources/{folder}/{Path(module).name}": Path(module).read_bytes(),
             "P/IDE Resources/Help/index.html": b"<html></html>\n"}
    for name, data in files.items():
        p = root / name
        p.parent.mkdir(parents=True, exist_ok=True)
        p.write_bytes(data)
    return root


class CiScript(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = Path(tempfile.mkdtemp())
        with tarfile.open(ARGS[0]) as tar:
            tar.extractall(cls.work)  # check_release.py checks its entries
        tops = [p for p in cls.work.iterdir() if p.is_dir()]
        assert len(tops) == 1, tops
        cls.top = tops[0]
        cls.script = cls.top / "doc" / "ci" / "plugin-host-ci.sh"
        cls.env = dict(os.environ, PATH=f"{cls.top / 'bin'}:{os.environ['PATH']}",
                       XDG_CACHE_HOME=str(cls.work / "cache"), HOME=str(cls.work / "home"))
        cls.env.pop("PLUGIN_HOST", None)
        cls.env.pop("TARGETS", None)
        cls.env.pop("RESULTS", None)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def run_script(self, folder, *args, **env):
        p = subprocess.run(["sh", str(self.script), *args], cwd=folder, capture_output=True,
                           text=True, env=dict(self.env, **env), timeout=600)
        return p.returncode, p.stdout + p.stderr

    def folder(self, name, module):
        """An empty folder with the package of `module` and a baseline of the good one."""
        d = self.work / name
        d.mkdir()
        package(d / "good.xojo_plugin", ARGS[1])
        baseline = subprocess.run(["plugin-host", "good.xojo_plugin", "--json"], cwd=d,
                                  capture_output=True, text=True, env=self.env)
        self.assertEqual(baseline.returncode, 0, baseline.stderr)
        (d / "baseline.json").write_text(baseline.stdout)
        shutil.rmtree(d / "good.xojo_plugin")
        package(d / "new.xojo_plugin", module)
        return d

    def assert_artifacts(self, d, output):
        results = d / "plugin-host-results"
        for name in ("report.json", "report.html", "junit.xml", "diff.txt"):
            self.assertTrue((results / name).is_file(), f"{name} missing: {output}")
        json.loads((results / "report.json").read_text())
        if shutil.which("xmllint"):
            v = subprocess.run(["xmllint", "--noout", "--schema", str(JUNIT_XSD),
                                str(results / "junit.xml")], capture_output=True, text=True)
            self.assertEqual(v.returncode, 0, v.stderr)
        else:
            print("SKIP: junit.xml validated: xmllint (Debian's libxml2-utils) is not installed")

    def test_good_package_passes(self):
        d = self.folder("good", ARGS[1])
        rc, output = self.run_script(d, "check", "new.xojo_plugin", "baseline.json")
        self.assertEqual(rc, 0, output)
        self.assert_artifacts(d, output)
        self.assertNotIn("breaking    ", output)

    def test_breaking_change_fails_after_every_artifact(self):
        d = self.folder("breaking", ARGS[2])
        rc, output = self.run_script(d, "check", "new.xojo_plugin", "baseline.json")
        self.assertEqual(rc, 1, output)
        self.assertIn("breaking    removed  class FixtureQVX", output)
        self.assert_artifacts(d, output)

    def test_matrix_job_and_merge(self):
        _, own = home_folder()
        for name, module, want in [("matrix-good", ARGS[1], 0), ("matrix-breaking", ARGS[2], 1)]:
            d = self.folder(name, module)
            rc, output = self.run_script(d, "check", "new.xojo_plugin", TARGETS=own)
            self.assertEqual(rc, 0, output)
            report = d / "plugin-host-results" / f"report-{own}.json"
            self.assertTrue(report.is_file(), output)
            rc, output = self.run_script(d, "merge", "baseline.json", str(report))
            self.assertEqual(rc, want, output)
            self.assert_artifacts(d, output)
            self.assertEqual("breaking    removed  class FixtureQVX" in output, want == 1, output)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
