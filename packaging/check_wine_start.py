#!/usr/bin/python3
"""A start of Wine's services that hangs is ended and made again. Wine under
qemu-user on a loaded machine can hang for good as a prefix's server starts
its services, and every program of that server then waits. Here a Wine that
hangs on its first warm-up (`cmd /c exit`, the first program of a fresh
server), and on every program after it until its server is ended, stands
in for one: with PLUGIN_HOST_WINE_START_SECONDS short, the
package check of a Windows module, with its plugin-host beside the native
one, ends the hung server, starts it again, and passes; nothing of the hang
is left running.

Usage: check_wine_start.py PACKAGE TARGET=PLUGIN_HOST..."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

import targets
from processes import Watch, processes_into

PACKAGE = None
HOSTS = {}  # target -> its plugin-host in a build tree
TARGET = "windows-x86-64"
SECONDS = 60  # a fresh prefix takes some 10 s here, much more on a loaded machine


class WineStartHangs(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = Path(tempfile.mkdtemp(prefix="wine-start-"))
        hosts, wine = cls.dir / "hosts", cls.dir / "wine"
        for f in (hosts, wine, cls.dir / "cache", cls.dir / "tmp"):
            f.mkdir()
        native = next(r["name"] for r in targets.ROWS if r["preset"] == "native")
        shutil.copy2(HOSTS[native], hosts / "plugin-host")
        shutil.copy2(HOSTS[TARGET], hosts / f"plugin-host-{TARGET}.exe")
        # The row's Wine, found first on PATH, and the server beside it.
        programs = targets.named(TARGET)["runner"]["programs"]
        real = next(p for p in map(shutil.which, programs) if p)
        # Its first warm-up hangs, and so does every program after it until
        # the server is ended (-k), as in a hung session.
        cls.mark, wedged = cls.dir / "hung", cls.dir / "wedged"
        (wine / Path(programs[0]).name).write_text(
            "#!/bin/sh\n"
            f"if [ \"$*\" = 'cmd /c exit' ] && mkdir '{cls.mark}' 2>/dev/null; then\n"
            f"  mkdir '{wedged}'\n"
            "fi\n"
            f"[ -d '{wedged}' ] && exec sleep 3600\n"
            f"exec '{real}' \"$@\"\n")
        (wine / "wineserver").write_text(
            "#!/bin/sh\n"
            f"[ \"$1\" = -k ] && rmdir '{wedged}' 2>/dev/null\n"
            f"exec '{Path(real).parent / 'wineserver'}' \"$@\"\n")
        for f in wine.iterdir():
            f.chmod(0o755)
        env = dict(os.environ, XDG_CACHE_HOME=str(cls.dir / "cache"), TMPDIR=str(cls.dir / "tmp"),
                   PATH=f"{wine}:{os.environ['PATH']}",
                   PLUGIN_HOST_WINE_START_SECONDS=str(SECONDS))
        env.pop("WINEPREFIX", None)
        with Watch(cls.dir):
            p = subprocess.run([str(hosts / "plugin-host"), PACKAGE, "--json", "--targets", TARGET],
                               capture_output=True, timeout=900, env=env)
        cls.rc, cls.err = p.returncode, p.stderr.decode("utf-8", "replace")
        cls.report = json.loads(p.stdout.decode("utf-8"))
        cls.left = processes_into(cls.dir)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def test_the_hung_start_is_started_again_and_the_check_passes(self):
        self.assertTrue(self.mark.is_dir(), "the warm-up did not hang: nothing was tried")
        self.assertEqual(self.rc, 0, f"exit {self.rc}: {self.err[-800:]}")
        ran = [e for e in self.report["entries"] if e["target"] == TARGET]
        self.assertTrue(ran)
        for e in ran:
            self.assertEqual((e["ranAs"], e["findings"], e["detail"]), (TARGET, [], None), e["path"])

    def test_nothing_of_it_is_left_running(self):
        self.assertEqual(self.left, [])


if __name__ == "__main__":
    PACKAGE = sys.argv[1]
    HOSTS = dict(a.split("=", 1) for a in sys.argv[2:])
    unittest.main(argv=sys.argv[:1], verbosity=2)
