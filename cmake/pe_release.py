#!/usr/bin/python3
"""Makes a stripped PE image as linked by Zig's linker release-grade and
reproducible, as the other linkers leave theirs: the link time stamp 0; no
debug directory (the linker always writes one, naming the PDB, with a build
id and a time stamp of its own): the directory entry cleared and the
directory and the record it points to overwritten with zeros; then the
checksum of the image as it is (the loader's algorithm: 16-bit words summed
with the carry folded back, the checksum field holding 0, plus the file's
length).

Usage: pe_release.py IMAGE"""
import struct
import sys


def checksum(data):
    """Of an image whose checksum field holds 0."""
    total = 0
    for (word,) in struct.iter_unpack("<H", data + b"\0" * (len(data) % 2)):
        total += word
        total = (total & 0xFFFF) + (total >> 16)
    return total + len(data)


def clear(path):
    data = bytearray(open(path, "rb").read())
    if data[:2] != b"MZ":
        sys.exit(f"{path}: not a PE image")
    pe, = struct.unpack_from("<I", data, 0x3C)
    if data[pe:pe + 4] != b"PE\0\0":
        sys.exit(f"{path}: not a PE image")
    struct.pack_into("<I", data, pe + 8, 0)  # after the signature, machine, section count
    sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
    optional = pe + 24
    magic, = struct.unpack_from("<H", data, optional)
    directories = optional + (112 if magic == 0x20B else 96)  # PE32+ or PE32
    debug = directories + 6 * 8
    rva, size = struct.unpack_from("<II", data, debug)
    if size:
        table = [struct.unpack_from("<IIIIII", data, optional + optional_size + 40 * i)
                 for i in range(sections)]  # name (2), virtual size, address, raw size, raw offset

        def offset(at):
            for _, _, vsize, vaddr, rsize, raw in table:
                if vaddr <= at < vaddr + max(vsize, rsize):
                    return raw + at - vaddr
            sys.exit(f"{path}: the debug directory lies in no section")

        start = offset(rva)
        for entry in range(start, start + size, 28):
            record_size, _, record_raw = struct.unpack_from("<III", data, entry + 16)
            data[record_raw:record_raw + record_size] = bytes(record_size)
        data[start:start + size] = bytes(size)
        struct.pack_into("<II", data, debug, 0, 0)
    field = optional + 64  # the optional header's CheckSum
    struct.pack_into("<I", data, field, 0)
    struct.pack_into("<I", data, field, checksum(bytes(data)))
    with open(path, "r+b") as f:
        f.write(data)


if __name__ == "__main__":
    clear(sys.argv[1])
