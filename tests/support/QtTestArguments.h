#pragma once

// Where a test class's name stands among the arguments of a program that holds several
// (RegisteredTestMain.cpp): a QtTest runner passes QtTest's own options, some with a
// value, before or after it.

namespace halvora::test {

// The index of the first argument after the program's name that is neither one of
// QtTest's or the application's options nor an option's value; argc when there is none.
int firstNonOptionArgument(int argc, const char *const argv[]);

} // namespace halvora::test
