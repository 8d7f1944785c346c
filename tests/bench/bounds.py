#!/usr/bin/python3
"""What plugin-host costs on hostile input, against the limits it documents.

Each case writes a hostile input, runs plugin-host on it with an empty
temporary directory of its own, and prints its ending (exit code and first
line of standard error), its peak resident memory (its maximum resident
size as /usr/bin/time reports it, which takes in the children it waited for;
a child of this script's own would count the script's memory, which a fork
shares, as its own), the most bytes its temporary
directory held while it ran and the bytes it left there, and the ratio of
peak memory to the limit that bounds the case. A figure, not a test: nothing
here passes or fails.

Usage: bounds.py PLUGIN_HOST [--quick]   (--quick: smaller inputs)"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

MIB = 1 << 20
GIB = 1 << 30
# The reader's defaults (base/zip_read.h's ZipLimits).
ZIP_ENTRIES = 10000
ZIP_ENTRY_BYTES = 256 * MIB
ZIP_TOTAL_BYTES = 1 * GIB
TIME_LIMIT = 900  # seconds a case may run before it is ended here
TIME = "/usr/bin/time"


def deflate_zeros(n):
    """A raw deflate stream of n zero bytes."""
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    chunk = bytes(MIB)
    out = []
    while n:
        take = min(n, len(chunk))
        out.append(c.compress(chunk[:take]))
        n -= take
    out.append(c.flush())
    return b"".join(out)


def zeros_crc(n):
    crc, chunk = 0, bytes(MIB)
    while n:
        take = min(n, len(chunk))
        crc = zlib.crc32(chunk[:take], crc)
        n -= take
    return crc


def zip_archive(entries, directory=None):
    """entries: (name, raw deflate data, crc, declared size). directory:
    (name, local entry index, declared size) rows, by default one per entry."""
    body, locals_ = b"", []
    for name, data, crc, size in entries:
        n = name.encode()
        locals_.append((len(body), crc, len(data), size))
        body += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 8, 0, 0, crc, len(data), size,
                            len(n), 0) + n + data
    if directory is None:
        directory = [(name, i, size) for i, (name, _, _, size) in enumerate(entries)]
    central = b""
    for name, index, size in directory:
        offset, crc, packed, _ = locals_[index]
        n = name.encode()
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 8, 0, 0, crc, packed,
                               size, len(n), 0, 0, 0, 0, 0, offset) + n
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(directory), len(directory),
                      len(central), len(body), 0)
    return body + central + end


def size(n):
    return "%.1f MiB" % (n / MIB) if n >= MIB else "%.1f KiB" % (n / 1024)


def folder_bytes(path):
    total = 0
    for root, dirs, files in os.walk(path):
        for f in files:
            try:
                total += os.lstat(os.path.join(root, f)).st_size
            except OSError:
                pass
    return total


def run(argv, tmp):
    """(exit code, first line of stderr, peak RSS bytes, peak TMPDIR bytes, left bytes)."""
    env = dict(os.environ, TMPDIR=tmp)
    err = tempfile.TemporaryFile()
    rss_file = tempfile.NamedTemporaryFile(prefix="bounds-rss-")
    p = subprocess.Popen([TIME, "-f", "%M", "-o", rss_file.name] + argv,
                         stdout=subprocess.DEVNULL, stderr=err, env=env)
    peak = [0]
    done = threading.Event()

    def watch():
        while not done.is_set():
            peak[0] = max(peak[0], folder_bytes(tmp))
            time.sleep(0.05)

    watcher = threading.Thread(target=watch)
    watcher.start()
    timer = threading.Timer(TIME_LIMIT, p.kill)
    timer.start()
    p.wait()
    timer.cancel()
    with open(rss_file.name) as f:
        kib = [int(w) for w in f.read().split() if w.isdigit()]
    # The scratch folder's watcher removes it just after the run ends.
    time.sleep(0.5)
    done.set()
    watcher.join()
    err.seek(0)
    first = err.read().decode(errors="replace").strip().splitlines()
    return (p.returncode, first[0] if first else "", kib[-1] * 1024 if kib else 0, peak[0],
            folder_bytes(tmp))


def cases(work, quick):
    """(name, what bounds it, its limit in bytes, argv tail) per case."""
    scale = 16 if quick else 1
    out = []

    # A bomb: four entries, each declaring and holding 1 GiB of zeros.
    held = GIB // scale
    data, crc = deflate_zeros(held), zeros_crc(held)
    names = ["P/Build Resources/Linux x86-64/m%d.so" % i for i in range(4)]
    path = os.path.join(work, "bomb.xojo_plugin")
    with open(path, "wb") as f:
        f.write(zip_archive([(n, data, crc, held) for n in names]))
    out.append(("zip bomb: 4 entries declaring and holding %d MiB each" % (held // MIB),
                "ZipLimits.totalBytes", ZIP_TOTAL_BYTES, [path]))

    # The same zeros under a directory that declares 1 MiB each.
    path = os.path.join(work, "lying.xojo_plugin")
    with open(path, "wb") as f:
        f.write(zip_archive([(n, data, zeros_crc(MIB), MIB) for n in names]))
    out.append(("zip bomb: 4 entries declaring 1 MiB, holding %d MiB each" % (held // MIB),
                "ZipLimits.totalBytes", ZIP_TOTAL_BYTES, [path]))

    # Entries as large as the limits let through: four of 255 MiB.
    near = (ZIP_TOTAL_BYTES // 4 - MIB) // scale
    near_data, near_crc = deflate_zeros(near), zeros_crc(near)
    path = os.path.join(work, "near.xojo_plugin")
    with open(path, "wb") as f:
        f.write(zip_archive([(n, near_data, near_crc, near) for n in names]))
    out.append(("zip within the limits: 4 entries of %d MiB" % (near // MIB),
                "ZipLimits.totalBytes", ZIP_TOTAL_BYTES, [path]))

    # Thousands of directory entries naming one local entry.
    count = 5000
    shared = 200 * 1024
    path = os.path.join(work, "shared.xojo_plugin")
    with open(path, "wb") as f:
        f.write(zip_archive([("P/Build Resources/Linux x86-64/m.so", deflate_zeros(shared),
                              zeros_crc(shared), shared)],
                            [("P/Build Resources/Linux x86-64/m%d.so" % i, 0, shared)
                             for i in range(count)]))
    out.append(("zip: %d directory entries sharing one local entry of %d KiB" % (count, shared // 1024),
                "ZipLimits.totalBytes", ZIP_TOTAL_BYTES, [path]))

    # JSON for diff: nested a million deep, and a report of many classes.
    depth = 1000000 // scale
    path = os.path.join(work, "deep.json")
    with open(path, "w") as f:
        f.write("{\"classes\": " + "[" * depth + "]" * depth + "}")
    out.append(("diff: JSON nested %d deep" % depth, "input size", os.path.getsize(path),
                ["diff", path, path]))

    classes = 200000 // scale
    old, new = os.path.join(work, "huge_old.json"), os.path.join(work, "huge_new.json")
    for name, flags in ((old, 0), (new, 512)):
        with open(name, "w") as f:
            f.write("{\"schema\": 4, \"classes\": [")
            for i in range(classes):
                f.write("%s{\"name\": \"C%d\", \"flags\": %d, \"methods\": [{\"declaration\": "
                        "\"M%d as Integer\", \"function\": \"fn#%d\"}]}"
                        % ("," if i else "", i, flags if i % 100 == 0 else 0, i, i))
            f.write("]}")
    out.append(("diff: two reports of %d classes (%s each)" % (classes, size(os.path.getsize(old))),
                "input size", os.path.getsize(old) + os.path.getsize(new),
                ["diff", old, new, "--fail-on", "none"]))
    return out


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    if not os.access(TIME, os.X_OK):
        sys.exit("bounds.py: needs %s (Debian's package time)" % TIME)
    host = os.path.abspath(sys.argv[1])
    quick = "--quick" in sys.argv[2:]
    work = tempfile.mkdtemp(prefix="bounds-input-")
    try:
        base = tempfile.mkdtemp(prefix="bounds-tmp-")
        code, _, rss, _, _ = run([host, "--help"], base)
        shutil.rmtree(base, ignore_errors=True)
        print("plugin-host --help: peak RSS %s (the floor of every case)" % size(rss))
        print()
        print("| case | ending | peak RSS | RSS / limit | TMPDIR peak | left in TMPDIR |")
        print("|---|---|---|---|---|---|")
        for name, bound, limit, tail in cases(work, quick):
            tmp = tempfile.mkdtemp(prefix="bounds-tmp-")
            code, line, rss, peak, left = run([host] + tail, tmp)
            shutil.rmtree(tmp, ignore_errors=True)
            line = line.replace(work + os.sep, "")
            ending = "exit %d" % code + (": " + line[:100] if line else "")
            print("| %s | %s | %s | %.3f of %s (%s) | %s | %d bytes |"
                  % (name, ending.replace("|", "/"), size(rss), rss / limit, bound,
                     size(limit), size(peak), left))
            sys.stdout.flush()
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
