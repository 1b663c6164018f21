#!/usr/bin/env python3
"""Checks that the sources of one test program define each inline function in one place.

The QtTest classes of a folder share one program. Two of its sources that define a
class, or an inline function, of the same name outside an anonymous namespace break
the one-definition rule without a word from the linker: it keeps one of the two
definitions for both, and one test runs the other's code. The first argument is the
source tree (--root=FOLDER), then --compare-code for objects compiled without
optimisation, each further one a program's name and its object folder (NAME=FOLDER).
The check fails on an inline definition (a weak symbol) that two objects give from
different places, as their line tables say, and, with --compare-code, on one that two
objects compile to different code. The second is how a class of one name defined twice
shows when only templates use it: std::vector<Row> over two different Row structs comes
from the standard library's header in both objects, but its code follows each Row's
layout. Without optimisation a function's code follows its text and the options alone;
an optimiser inlines differently from one source to another.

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


# ELF: what the comparison of compiled code reads.
SHT_SYMTAB, SHT_RELA, SHT_GROUP, SHT_SYMTAB_SHNDX = 2, 4, 17, 18
SHF_EXECINSTR = 0x4
GRP_COMDAT = 0x1
STB_LOCAL = 0
SHN_XINDEX = 0xFFFF
SECTION_HEADER = struct.Struct("<IIQQQQIIQQ")
SYMBOL = struct.Struct("<IBBHQQ")
RELOCATION = struct.Struct("<QQq")
# What a function's code calls on its exception paths only: a landing pad resumes the
# unwinding, a catch begins and ends its handling.
EXCEPTION_PATH_FUNCTIONS = [b"_Unwind_Resume", b"__cxa_begin_catch", b"__cxa_end_catch", b"__cxa_rethrow"]


def _string(data, offset):
    return data[offset:data.find(b"\0", offset)].decode("utf-8", "replace")


def compiled_definitions(obj):
    """The digest of each inline function's machine code in an object, by the name of
    its section (.text.<symbol>); None for one with exception paths.

    An inline function's code sits in a section of a COMDAT group, of which the linker
    keeps one copy for the whole program. Relocated fields hold zeros in an object, so
    one definition compiled from one text with one set of options has the same bytes in
    every object, while a type of the same name and another layout changes them (sizes,
    offsets, copies). Two exceptions: a group may also hold a local function that only
    its own calls, where the compiler chose to put it, so only sections that define a
    symbol that other objects see are compared; and a function's exception paths depend
    on what the compiler had found about its callees earlier in the same source (a
    callee it compiled first and found not to throw needs none), so a function with
    such paths (a call to _Unwind_Resume, a catch) is not compared."""
    with open(obj, "rb") as file, mmap.mmap(file.fileno(), 0, access=mmap.ACCESS_READ) as data:
        if data[:4] != b"\x7fELF" or data[4] != 2 or data[5] != 1:
            return {}  # not a 64-bit little-endian ELF object
        shoff, = struct.unpack_from("<Q", data, 0x28)
        count, names = struct.unpack_from("<HH", data, 0x3C)
        first = SECTION_HEADER.unpack_from(data, shoff)
        # More sections than the header's fields hold: section 0 holds the numbers.
        count = count or first[5]
        names = first[6] if names == SHN_XINDEX else names
        sections = [SECTION_HEADER.unpack_from(data, shoff + index * SECTION_HEADER.size) for index in range(count)]

        def contents(section):
            return data[section[4]:section[4] + section[5]]

        code = set()
        for section in sections:
            if section[1] == SHT_GROUP:
                flags, *members = struct.unpack(f"<{section[5] // 4}I", contents(section))
                if flags & GRP_COMDAT:
                    code.update(member for member in members if sections[member][2] & SHF_EXECINSTR)
        extended = {section[6]: contents(section) for section in sections if section[1] == SHT_SYMTAB_SHNDX}
        exported = set()
        unwinding = {}  # by symbol table: the indices of the functions of exception paths
        for index, section in enumerate(sections):
            if section[1] != SHT_SYMTAB:
                continue
            strings = contents(sections[section[6]])
            unwinder_names = {strings.find(b"\0" + name + b"\0") + 1 for name in EXCEPTION_PATH_FUNCTIONS} - {0}
            unwinding[index] = set()
            for number, (name, info, _, shndx, _, _) in enumerate(SYMBOL.iter_unpack(contents(section))):
                if shndx == SHN_XINDEX and index in extended:
                    shndx, = struct.unpack_from("<I", extended[index], number * 4)
                if shndx in code and info >> 4 != STB_LOCAL:
                    exported.add(shndx)
                elif name in unwinder_names:
                    unwinding[index].add(number)
        with_exception_paths = set()
        for section in sections:
            if section[1] == SHT_RELA and section[7] in exported:
                calls = unwinding.get(section[6], set())
                if any(info >> 32 in calls for _, info, _ in RELOCATION.iter_unpack(contents(section))):
                    with_exception_paths.add(section[7])
        digests = {}
        for index in exported:
            name = _string(data, sections[names][4] + sections[index][0]).removeprefix(".text.")
            digests[name] = (None if index in with_exception_paths else
                             hashlib.blake2b(contents(sections[index]), digest_size=16).digest())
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
        if len(by_digest) > 1 and None not in by_digest:
            yield symbol, [sorted(objects) for objects in by_digest.values()]


SHOWN_PER_SPLIT = 4


def demangled(symbol):
    return subprocess.run(["c++filt", symbol], capture_output=True, text=True).stdout.strip()


def clashes(places):
    for symbol, where in places.items():
        # Q_DECLARE_METATYPE of one type in two sources expands to the same definition.
        if len(where) > 1 and not symbol.startswith("_ZN11QMetaTypeIdI"):
            yield symbol, sorted(where)


def report_differently_compiled(program, folder):
    """Prints the inline definitions that a program's objects compile differently; returns
    their count. One type defined twice shows in every instantiation that uses it: each
    split of the objects is named once, with its shortest definitions."""
    splits = collections.defaultdict(list)
    for symbol, versions in differently_compiled(folder):
        splits[" and as ".join(", ".join(version) for version in versions)].append(demangled(symbol))
    for objects, readable in splits.items():
        readable.sort(key=len)
        shown = readable[:SHOWN_PER_SPLIT]
        more = f" (and {len(readable) - len(shown)} more)" if len(readable) > len(shown) else ""
        print(f"{program}: compiled differently as {objects}, so a type they use has two definitions: "
              + "; ".join(shown) + more)
    return sum(len(readable) for readable in splits.values())


def main(arguments):
    if not arguments or not arguments[0].startswith("--root="):
        print("usage: check_test_programs.py --root=SOURCE_TREE [--compare-code] NAME=OBJECT_FOLDER...",
              file=sys.stderr)
        return 2
    places_in_tree = Places(arguments.pop(0).split("=", 1)[1])
    compare_code = bool(arguments) and arguments[0] == "--compare-code"
    programs = [argument.split("=", 1) for argument in arguments[compare_code:]]
    found = 0
    differing = 0
    located = 0
    for program, folder in programs:
        if not os.path.isdir(folder):
            print(f"{program}: no objects in {folder}", file=sys.stderr)
            return 1
        places = inline_definitions(folder, places_in_tree)
        located += len(places)
        for symbol, where in clashes(places):
            found += 1
            print(f"{program}: {demangled(symbol)} is defined in {' and in '.join(where)}")
        if compare_code:
            differing += report_differently_compiled(program, folder)
    if not located:
        # A build without line tables (Release) cannot tell where a definition comes from.
        print("SKIP: the objects carry no line tables")
        return 77
    print(f"{len(programs)} programs checked, {found} inline definitions given twice, "
          f"{differing} compiled differently")
    return 1 if found or differing else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
