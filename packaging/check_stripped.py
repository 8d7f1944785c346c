#!/usr/bin/python3
"""Every module the package carries is release-grade: every file under
"Build Resources" is an ELF or PE image with no debug sections, no symbol
table and no path into the tree it was built in; a PE image also has no
debug directory, a zero time stamp and a correct checksum.

Usage: check_stripped.py PACKAGE --tree DIR... --linked FILE...
(--tree: a tree whose path must not appear; --linked: a module as linked,
before stripping, on which the checks must find faults)"""
import argparse
import struct
import sys
import unittest
import zipfile

import pefile

PACKAGE = None
TREES = []
LINKED = []
MODULES = "/Build Resources/"
DEBUG_PREFIXES = (b".debug", b".zdebug", b".stab", b".gnu.debuglto", b".gnu_debugdata")
SHT_SYMTAB = 2


def elf_sections(data):
    """(name, type, offset, size) of every section, from the section headers of a 32- or
    64-bit, little- or big-endian ELF file."""
    bits, order = data[4], "<" if data[5] == 1 else ">"
    if bits == 2:
        shoff, = struct.unpack_from(order + "Q", data, 0x28)
        shentsize, shnum, shstrndx = struct.unpack_from(order + "HHH", data, 0x3A)
        header = order + "IIQQQQ"  # name, type, flags, address, offset, size
    else:
        shoff, = struct.unpack_from(order + "I", data, 0x20)
        shentsize, shnum, shstrndx = struct.unpack_from(order + "HHH", data, 0x2E)
        header = order + "IIIIII"
    headers = [struct.unpack_from(header, data, shoff + i * shentsize) for i in range(shnum)]
    names_at = headers[shstrndx][4]

    def name(h):
        start = names_at + h[0]
        return data[start:data.index(b"\0", start)]

    return [(name(h), h[1], h[4], h[5]) for h in headers]


def code(data):
    """The bytes of the .text section of an ELF or PE image."""
    if data[:4] == b"\x7fELF":
        return next(data[o:o + n] for name, _, o, n in elf_sections(data) if name == b".text")
    pe = pefile.PE(data=data, fast_load=True)
    return next(s.get_data() for s in pe.sections if s.Name.rstrip(b"\0") == b".text")


def pe_section_names(pe):
    """Section names, long ones ("/N") resolved through the COFF string table
    when the image still has one."""
    names = []
    table = pe.FILE_HEADER.PointerToSymbolTable + pe.FILE_HEADER.NumberOfSymbols * 18
    data = pe.__data__
    for s in pe.sections:
        n = s.Name.rstrip(b"\0")
        if n.startswith(b"/") and pe.FILE_HEADER.PointerToSymbolTable:
            start = table + int(n[1:])
            n = bytes(data[start:data.index(b"\0", start)])
        names.append(n)
    return names


def faults(name, data):
    """What keeps one module from being release-grade, as readable lines."""
    found = []
    for tree in TREES:
        for encoding in ("utf-8", "utf-16-le"):
            if tree.encode(encoding) in data:
                found.append(f"holds the build path {tree} ({encoding})")
    if data[:4] == b"\x7fELF":
        sections = elf_sections(data)
        debug = [n.decode() for n, *_ in sections if n.startswith(DEBUG_PREFIXES)]
        if debug:
            found.append(f"debug sections {debug}")
        if any(t == SHT_SYMTAB for _, t, *_ in sections):
            found.append("a symbol table (.symtab)")
    elif data[:2] == b"MZ":
        pe = pefile.PE(data=data)
        names = pe_section_names(pe)
        debug = [n.decode() for n in names if n.startswith(DEBUG_PREFIXES) or n.startswith(b"/")]
        if debug:
            found.append(f"debug sections {debug}")
        if pe.FILE_HEADER.PointerToSymbolTable or pe.FILE_HEADER.NumberOfSymbols:
            found.append("a COFF symbol table")
        entry = pe.OPTIONAL_HEADER.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_DEBUG"]]
        if entry.Size:
            found.append("a debug directory")
        if pe.FILE_HEADER.TimeDateStamp:
            found.append(f"the time stamp {pe.FILE_HEADER.TimeDateStamp:#x}")
        if pe.OPTIONAL_HEADER.CheckSum != pe.generate_checksum():
            found.append(f"the checksum {pe.OPTIONAL_HEADER.CheckSum:#x}, "
                         f"not {pe.generate_checksum():#x}")
    else:
        found.append("neither an ELF nor a PE image")
    return [f"{name}: {f}" for f in found]


class ShippedModules(unittest.TestCase):
    def test_every_module_is_stripped_and_path_free(self):
        with zipfile.ZipFile(PACKAGE) as z:
            modules = [n for n in z.namelist() if MODULES in n and not n.endswith("/")]
            self.assertGreaterEqual(len(modules), 2, f"modules in the package: {modules}")
            found = [f for n in modules for f in faults(n, z.read(n))]
        for name in modules:
            print(f"checked {name}", file=sys.stderr)
        self.assertEqual(found, [], "\n" + "\n".join(found))


class Checker(unittest.TestCase):
    """The checks find what they look for: in the modules as linked, and in a
    shipped DLL given a time stamp."""

    def test_finds_debug_sections_symbols_and_paths_in_the_linked_modules(self):
        self.assertTrue(LINKED)
        for path in LINKED:
            with open(path, "rb") as f:
                found = " ".join(faults(path, f.read() + TREES[0].encode()))
            self.assertIn("debug sections", found, path)
            self.assertIn("symbol table", found, path)
            self.assertIn("build path", found, path)

    def test_linked_modules_hold_the_shipped_code(self):
        # What reads symbols from a linked module reads the shipped code.
        with zipfile.ZipFile(PACKAGE) as z:
            shipped = [code(z.read(n)) for n in z.namelist() if MODULES in n]
        for path in LINKED:
            with open(path, "rb") as f:
                self.assertIn(code(f.read()), shipped, path)

    def test_finds_a_time_stamp_and_a_wrong_checksum(self):
        with zipfile.ZipFile(PACKAGE) as z:
            dlls = [n for n in z.namelist() if MODULES in n and n.endswith(".dll")]
            self.assertTrue(dlls)
            data = bytearray(z.read(dlls[0]))
        stamp_at = struct.unpack_from("<I", data, 0x3C)[0] + 8  # "PE\0\0", machine, count
        struct.pack_into("<I", data, stamp_at, 0x5F5E1000)
        found = " ".join(faults(dlls[0], bytes(data)))
        self.assertIn("time stamp 0x5f5e1000", found)
        self.assertIn("checksum", found)


if __name__ == "__main__":
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("package")
    ap.add_argument("--tree", action="append", default=[])
    ap.add_argument("--linked", action="append", default=[])
    args, rest = ap.parse_known_args()
    PACKAGE, TREES[:], LINKED[:] = args.package, args.tree, args.linked
    unittest.main(verbosity=2, argv=[sys.argv[0], *rest])
