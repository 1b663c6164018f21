#!/usr/bin/env python3
"""Checks that the sources of one test program define each inline function in one place.

The QtTest classes of a folder share one program. Two of its sources that define a
class, or an inline function, of the same name outside an anonymous namespace break
the one-definition rule without a word from the linker: it keeps one of the two
definitions for both, and one test runs the other's code. The first argument is the
source tree (--root=FOLDER), each further one a program's name and its object folder
(NAME=FOLDER); the check reads where each object's inline
definitions (weak symbols) come from in its line tables, and fails on a symbol that two
objects define from different places.

The compiler cache serves a clone with objects that another clone compiled, and their
line tables name the files of that clone: a file is therefore named by its path within
the source tree, wherever the object was compiled.
"""
import collections
import functools
import os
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
            readable = subprocess.run(["c++filt", symbol], capture_output=True, text=True).stdout.strip()
            print(f"{program}: {readable} is defined in {' and in '.join(where)}")
    if not located:
        # A build without line tables (Release) cannot tell where a definition comes from.
        print("SKIP: the objects carry no line tables")
        return 77
    print(f"{len(arguments)} programs checked, {found} inline definitions given twice")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
