#!/usr/bin/env python3
"""Runs check_test_programs.py on small programs compiled here: the clashes it must
report, and the sharing it must let pass (one header reached from two clones, as the
compiler cache hands one clone what another compiled).

Usage: test_check_test_programs.py C++_COMPILER
"""
import os
import shutil
import subprocess
import sys
import tempfile

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_test_programs.py")

HEADER = "struct Shared { int value() { return 7; } };\n"
USES_HEADER = '#include "shared/Shared.h"\nint use_{n}() {{ return Shared().value(); }}\n'
HELPER = "struct Helper {{ int value() {{ return {n}; }} }};\nint use_{n}() {{ return Helper().value(); }}\n"
# The shared header gives the check a definition to read in a program with no clash.
HIDDEN_HELPER = "namespace {{\n" + HELPER.replace("\nint", "\n}}\nint") + USES_HEADER.replace("use_", "share_")
# Two structs of one name and different layouts, each kept in a std::vector: the
# instantiations come from the standard library's headers in both sources, and the
# linker keeps one source's code for both.
def rows(fields, hidden=False):
    row = "struct Row {{ " + fields + " }};"
    if hidden:
        row = "namespace {{ " + row + " }}"
    return ("#include <vector>\n" + row + "\n"
            "int use_{n}() {{ std::vector<Row> rows; rows.push_back({{}}); return rows.size(); }}\n")


# Each case: the clones it lays out, the sources of the program's two objects as
# (clone, file, text), what the check must answer, and what its report must name.
CASES = [
    ("one header, from the tree and another clone", ["tree", "other"],
     [("tree", "a.cpp", USES_HEADER), ("other", "b.cpp", USES_HEADER)], 0, None),
    ("one helper defined in two sources", ["tree"],
     [("tree", "a.cpp", HELPER), ("tree", "b.cpp", HELPER)], 1, "Helper::value() is defined in"),
    ("the same helper in anonymous namespaces", ["tree"],
     [("tree", "a.cpp", HIDDEN_HELPER), ("tree", "b.cpp", HIDDEN_HELPER)], 0, None),
    ("one struct name, two layouts, each in a std::vector", ["tree"],
     [("tree", "a.cpp", rows("int value;")), ("tree", "b.cpp", rows("double x, y, z;"))], 1,
     "std::vector<Row, std::allocator<Row> >::"),
    ("the two layouts in anonymous namespaces", ["tree"],
     [("tree", "a.cpp", rows("int value;", hidden=True)),
      ("tree", "b.cpp", rows("double x, y, z;", hidden=True))], 0, None),
]


def run_case(compiler, work, clones, sources):
    for clone in clones:
        os.makedirs(os.path.join(work, clone, "shared"))
        with open(os.path.join(work, clone, "shared", "Shared.h"), "w") as header:
            header.write(HEADER)
    objects = os.path.join(work, "tree", "objects")
    os.makedirs(objects)
    # The objects compile side by side; with line tables alone, as the test tree's.
    compiles = []
    for n, (clone, name, text) in enumerate(sources, start=1):
        source = os.path.join(work, clone, name)
        with open(source, "w") as out:
            out.write(text.format(n=n))
        compiles.append(subprocess.Popen([compiler, "-g1", "-c", "-I", os.path.join(work, clone), source,
                                          "-o", os.path.join(objects, name + ".o")]))
    if [compile.wait() for compile in compiles] != [0] * len(compiles):
        raise RuntimeError("a source of the case does not compile")
    return subprocess.run([sys.executable, CHECK, "--root=" + os.path.join(work, "tree"), "--compare-code",
                           "program=" + objects], capture_output=True, text=True)


def main(compiler):
    failed = 0
    for title, clones, sources, expected, named in CASES:
        work = tempfile.mkdtemp()
        try:
            result = run_case(compiler, work, clones, sources)
        finally:
            shutil.rmtree(work)
        answered = result.returncode == expected and (named is None or named in result.stdout)
        verdict = "ok" if answered else "FAILED"
        failed += verdict != "ok"
        print(f"{verdict}: {title}: exit {result.returncode}, expected {expected}")
        if verdict != "ok":
            print(result.stdout + result.stderr)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
