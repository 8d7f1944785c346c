"""The processes of a test's folder, for the package tests that run Wine:
which are left after a run, and, while a run takes long, what each is doing,
so that a CI log tells a hang from a slow machine."""
import os
import sys
import threading
from pathlib import Path


def processes_into(folder):
    """The processes (but this one) whose environment or working folder names
    `folder`: each "PID: command line"."""
    return [f"{pid}: {cmdline}" for pid, cmdline, _ in _processes(folder)]


def _processes(folder):
    found = []
    mark = str(folder).encode()
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit() or int(entry.name) == os.getpid():
            continue
        try:
            environ = (entry / "environ").read_bytes()
            cwd = os.readlink(entry / "cwd")
            cmdline = (entry / "cmdline").read_bytes().replace(b"\0", b" ").decode(errors="replace")
            stat = (entry / "stat").read_text(errors="replace")
        except OSError:
            continue  # ended meanwhile, or not ours to read
        if mark in environ or cwd.startswith(str(folder)):
            found.append((entry.name, cmdline, stat))
    return found


class Watch:
    """While the block runs longer than `seconds`, prints once to standard
    error every process of `folder`: its state (R running, S sleeping, ...)
    and the CPU seconds it has used, then its command line."""

    def __init__(self, folder, seconds=240):
        self.folder, self.seconds = folder, seconds

    def __enter__(self):
        self.timer = threading.Timer(self.seconds, self._tell)
        self.timer.daemon = True
        self.timer.start()
        return self

    def __exit__(self, *exc):
        self.timer.cancel()

    def _tell(self):
        tick = os.sysconf("SC_CLK_TCK")
        lines = [f"after {self.seconds} s, the processes of {self.folder}:"]
        for pid, cmdline, stat in _processes(self.folder):
            fields = stat.rsplit(")", 1)[-1].split()  # after the command's name
            state, cpu = fields[0], (int(fields[11]) + int(fields[12])) / tick
            lines.append(f"  {pid} {state} {cpu:.1f} s CPU: {cmdline[:300]}")
        print("\n".join(lines), file=sys.stderr, flush=True)
