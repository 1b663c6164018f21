#!/usr/bin/env python3
"""Checks that the sources of one test program define each inline function in one place.

The QtTest classes of a folder share one program. Two of its sources that define a
class, or an inline function, of the same name outside an anonymous namespace break
the one-definition rule without a word from the linker: it keeps one of the two
definitions for both, and one test runs the other's code. The first argument is the
source tree (--root=FOLDER), each further one a program's name and its object folder
(NAME=FOLDER). The check fails on an inline definition (a weak symbol) that two objects
give from different places, as their line tables say, and on one that two objects
compile to different code. The second is how a class of one name defined twice shows
when only templates use it: std::vector<Row> over two different Row structs comes from
the standard library's header in both objects, but its code follows each Row's layout.

The compiler cache serves a clone with objects that another clone compiled, and their
line tables name the files of that clone: a file is therefore named by its path within
the source tree, wherever the object was compiled.
"""
import collections
import functools
import hashlib
import mmap
import os
import struct
import subprocess
import sys


class Places:
    """Names a source file by its path within the tree, whichever clone compiled it."""

    def __init__(self, root):
        self.root = os.path.realpath(root)

    @functools.lru_cache(maxsize=None)
    def name(self, path):
        path = os.path.realpath(path)
        if path.startswith(self.root + os.sep):
            return os.path.relpath(path, self.root)
        parts = path.strip(os.sep).split(os.sep)
        for first in range(1, len(parts)):
            within = os.path.join(*parts[first:])
            if os.path.isfile(os.path.join(self.root, within)):
                return within
        return path


def weak_definitions(obj):
    listing = subprocess.run(["nm", "-l", "--defined-only", obj], capture_output=True, text=True, check=True).stdout
    for line in listing.splitlines():
        fields = line.split()
        if len(fields) >= 4 and fields[1] in "WVu":
            yield fields[2], fields[3].rsplit(":", 1)[0]


def inline_definitions(folder, places_in_tree):
    places = collections.defaultdict(set)
    for root, _, files in os.walk(folder):
        for name in files:
            if name.endswith(".o"):
                for symbol, place in weak_definitions(os.path.join(root, name)):
                    places[symbol].add(places_in_tree.name(place))
    return places


# ELF: the section types and flags that the comparison of compiled code reads.
SHT_SYMTAB, SHT_GROUP = 2, 17
SHF_EXECINSTR = 0x4
GRP_COMDAT = 0x1
STB_LOCAL = 0
SECTION_HEADER = struct.Struct("<IIQQQQIIQQ")
SYMBOL = struct.Struct("<IBBHQQ")


def _string(data, offset):
    return data[offset:data.find(b"\0", offset)].decode("utf-8", "replace")


def compiled_definitions(obj):
    """The digest of each inline definition's machine code in an object, by symbol.

    Every inline definition sits in a COMDAT group named by its symbol, from which the
    linker keeps one copy. Relocated fields hold zeros in an object, so the bytes of
    one definition compiled from one text with one set of options are the same in
    every object; a type of the same name but another layout changes them (sizes,
    offsets, copies)."""
    with open(obj, "rb") as file, mmap.mmap(file.fileno(), 0, access=mmap.ACCESS_READ) as data:
        if data[:4] != b"\x7fELF" or data[4] != 2 or data[5] != 1:
            return {}  # not a 64-bit little-endian ELF object
        shoff, = struct.unpack_from("<Q", data, 0x28)
        count, = struct.unpack_from("<H", data, 0x3C)
        if count == 0:  # more sections than the header's field holds
            count = SECTION_HEADER.unpack_from(data, shoff)[5]
        sections = [SECTION_HEADER.unpack_from(data, shoff + index * SECTION_HEADER.size) for index in range(count)]
        symbol_names = {}

        def signature(symtab, index):
            # A local signature names something of this object alone (an anonymous
            # namespace's): no other object's copy replaces it.
            _, _, _, _, offset, _, strtab, _, _, entsize = sections[symtab]
            name, info, _, _, _, _ = SYMBOL.unpack_from(data, offset + index * entsize)
            if info >> 4 == STB_LOCAL:
                return None
            key = (strtab, name)
            if key not in symbol_names:
                symbol_names[key] = _string(data, sections[strtab][4] + name)
            return symbol_names[key]

        digests = {}
        for _, kind, _, _, offset, size, link, info, _, _ in sections:
            if kind != SHT_GROUP or sections[link][1] != SHT_SYMTAB:
                continue
            flags, *members = struct.unpack_from(f"<{size // 4}I", data, offset)
            code = [sections[member] for member in members if sections[member][2] & SHF_EXECINSTR]
            if not flags & GRP_COMDAT or not code:
                continue
            symbol = signature(link, info)
            if symbol is not None:
                digest = hashlib.blake2b(digest_size=16)
                for member in code:
                    digest.update(data[member[4]:member[4] + member[5]])
                digests[symbol] = digest.digest()
        return digests


def differently_compiled(folder):
    """The inline definitions that two objects of a folder compile to different code,
    each with the objects that hold each version."""
    versions = collections.defaultdict(lambda: collections.defaultdict(list))
    for root, _, files in os.walk(folder):
        for name in files:
            if name.endswith(".o"):
                obj = os.path.join(root, name)
                for symbol, digest in compiled_definitions(obj).items():
                    versions[symbol][digest].append(os.path.relpath(obj, folder))
    for symbol, by_digest in sorted(versions.items()):
        if len(by_digest) > 1:
            yield symbol, [sorted(objects) for objects in by_digest.values()]


SHOWN_PER_SPLIT = 4


def demangled(symbol):
    return subprocess.run(["c++filt", symbol], capture_output=True, text=True).stdout.strip()


def clashes(places):
    for symbol, where in places.items():
        # Q_DECLARE_METATYPE of one type in two sources expands to the same definition.
        if len(where) > 1 and not symbol.startswith("_ZN11QMetaTypeIdI"):
            yield symbol, sorted(where)


def main(arguments):
    if not arguments or not arguments[0].startswith("--root="):
        print("usage: check_test_programs.py --root=SOURCE_TREE NAME=OBJECT_FOLDER...", file=sys.stderr)
        return 2
    places_in_tree = Places(arguments.pop(0).split("=", 1)[1])
    found = 0
    differing = 0
    located = 0
    for argument in arguments:
        program, folder = argument.split("=", 1)
        if not os.path.isdir(folder):
            print(f"{program}: no objects in {folder}", file=sys.stderr)
            return 1
        places = inline_definitions(folder, places_in_tree)
        located += len(places)
        for symbol, where in clashes(places):
            found += 1
            print(f"{program}: {demangled(symbol)} is defined in {' and in '.join(where)}")
        # One type defined twice shows in every instantiation that uses it: each split
        # of the objects is named once, with its shortest definitions.
        splits = collections.defaultdict(list)
        for symbol, versions in differently_compiled(folder):
            differing += 1
            splits[" and as ".join(", ".join(version) for version in versions)].append(demangled(symbol))
        for objects, readable in splits.items():
            readable.sort(key=len)
            shown = readable[:SHOWN_PER_SPLIT]
            more = f" (and {len(readable) - len(shown)} more)" if len(readable) > len(shown) else ""
            print(f"{program}: compiled differently as {objects}, so a type they use has two definitions: "
                  + "; ".join(shown) + more)
    if not located:
        # A build without line tables (Release) cannot tell where a definition comes from.
        print("SKIP: the objects carry no line tables")
        return 77
    print(f"{len(arguments)} programs checked, {found} inline definitions given twice, "
          f"{differing} compiled differently")
    return 1 if found or differing else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
