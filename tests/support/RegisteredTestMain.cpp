// The main of a program that holds QtTest classes (RegisteredTest.h): it runs the one
// that its first argument other than QtTest's options names, else the one that
// HALVORA_TEST_CLASS names, else its only class, with the other arguments, as that
// class's own program would have run. A QtTest runner passes its options first
// (`-xml -o out.xml,xml <class>`), or names the class in the environment.

#include "QtTestArguments.h"
#include "RegisteredTest.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

std::map<std::string, halvora::test::TestMain> &registeredTests()
{
    // Filled while the program's constants are initialised, before main.
    static std::map<std::string, halvora::test::TestMain> tests;
    return tests;
}

const char *runningTest = nullptr;

constexpr const char *classVariable = "HALVORA_TEST_CLASS";

int listTests(const char *program, FILE *stream)
{
    std::fprintf(stream,
                 "Usage: %s [QtTest options] <test> [QtTest options and test functions]\n"
                 "   or: %s=<test> %s [QtTest options and test functions]\n"
                 "The tests of this program:\n",
                 program, classVariable, program);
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

namespace {

// The class to run and the index of the argument that named it (-1 when none did); no
// name when the arguments and the environment leave it open.
struct Choice
{
    std::string name;
    int argument = -1;
};

Choice chooseTest(int argc, char *argv[])
{
    const auto &tests = registeredTests();
    const int named = halvora::test::firstNonOptionArgument(argc, argv);
    // Read once: a program that this test starts in turn is told its class in its
    // arguments (argumentsForThisTest), or runs a class of its own.
    const char *variable = std::getenv(classVariable);
    const std::string fromEnvironment = variable ? variable : "";
    ::unsetenv(classVariable);
    // An argument that names no class is a test function of the class that the
    // environment names, or of the program's only class.
    if (named < argc && (tests.contains(argv[named]) || (fromEnvironment.empty() && tests.size() > 1)))
        return {argv[named], named};
    if (!fromEnvironment.empty())
        return {fromEnvironment};
    if (tests.size() == 1)
        return {tests.begin()->first};
    return {};
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc > 1 && std::strcmp(argv[1], "--list") == 0)
        return listTests(argv[0], stdout);
    const Choice choice = chooseTest(argc, argv);
    if (choice.name.empty()) {
        listTests(argv[0], stderr);
        return 2;
    }
    const auto test = registeredTests().find(choice.name);
    if (test == registeredTests().end()) {
        std::fprintf(stderr, "%s: no test is named %s\n", argv[0], choice.name.c_str());
        listTests(argv[0], stderr);
        return 2;
    }
    runningTest = test->first.c_str();
    // The test sees the program's own name first and its QtTest arguments after it.
    std::vector<char *> arguments;
    for (int index = 0; index < argc; ++index) {
        if (index != choice.argument)
            arguments.push_back(argv[index]);
    }
    const int count = static_cast<int>(arguments.size());
    arguments.push_back(nullptr);
    return test->second(count, arguments.data());
}
