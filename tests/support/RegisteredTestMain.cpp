// The main of a program that holds several QtTest classes (RegisteredTest.h): it runs
// the one that its first argument names, with the arguments after it, as that class's
// own program would have run.

#include "RegisteredTest.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace {

std::map<std::string, halvora::test::TestMain> &registeredTests()
{
    // Filled while the program's constants are initialised, before main.
    static std::map<std::string, halvora::test::TestMain> tests;
    return tests;
}

const char *runningTest = nullptr;

int listTests(const char *program, FILE *stream)
{
    std::fprintf(stream, "Usage: %s <test> [QtTest arguments]\nThe tests of this program:\n", program);
    for (const auto &[name, main] : registeredTests())
        std::fprintf(stream, "  %s\n", name.c_str());
    return 0;
}

} // namespace

namespace halvora::test {

bool registerTest(const char *name, TestMain main)
{
    const bool added = registeredTests().emplace(name, main).second;
    if (!added) {
        std::fprintf(stderr, "Two test classes are named %s in one program\n", name);
        std::abort();
    }
    return true;
}

QStringList argumentsForThisTest(const QStringList &arguments)
{
    return QStringList{QString::fromUtf8(runningTest)} + arguments;
}

} // namespace halvora::test

int main(int argc, char *argv[])
{
    if (argc < 2) {
        listTests(argv[0], stderr);
        return 2;
    }
    if (std::strcmp(argv[1], "--list") == 0)
        return listTests(argv[0], stdout);
    const auto test = registeredTests().find(argv[1]);
    if (test == registeredTests().end()) {
        std::fprintf(stderr, "%s: no test is named %s\n", argv[0], argv[1]);
        listTests(argv[0], stderr);
        return 2;
    }
    runningTest = argv[1];
    // The test sees the program's own name first and its QtTest arguments after it.
    argv[1] = argv[0];
    return test->second(argc - 1, argv + 1);
}
