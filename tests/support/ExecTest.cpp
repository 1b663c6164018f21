/*
 * Runs a QtTest object with QTest::qExec, adding -nocrashhandler right after the program's name
 * when runOwnsItsFolders() holds and there is a name to follow.
 */
#include "RegisteredTest.h"
#include "isolation/TestIsolation.h"

#include <vector>

namespace halvora::test {

int execTest(QObject *test, int argc, char *argv[])
{
    static char noCrashHandler[] = "-nocrashhandler";
    std::vector<char *> arguments(argv, argv + argc);
    if (runOwnsItsFolders() && argc > 0)
        arguments.insert(arguments.begin() + 1, noCrashHandler);
    return QTest::qExec(test, int(arguments.size()), arguments.data());
}

} // namespace halvora::test
