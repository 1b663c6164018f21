#pragma once

// The QtTest classes of one test folder share one program (halvora_add_test), which
// runs the class that its first argument other than QtTest's options names, or that
// HALVORA_TEST_CLASS names (RegisteredTestMain.cpp): building a program per class cost
// the suite's build about a fifth of its time. A tree configured with
// HALVORA_TEST_PROGRAM_PER_CLASS builds each class alone, with the same main. These take the place of QtTest's
// QTEST_MAIN, QTEST_GUILESS_MAIN and QTEST_APPLESS_MAIN, and start the class as those
// would: the same application object, made the same way, for a run of that class alone.

#include <QStringList>
#include <QtTest/qtest.h>

namespace halvora::test {

using TestMain = int (*)(int argc, char *argv[]);

// Makes the test known to the program's main by its class name; returns true so that
// it can initialise a constant.
bool registerTest(const char *name, TestMain main);

// The arguments that start this program again for the same test, followed by
// arguments: a test that runs a test function in a child process of its own program.
QStringList argumentsForThisTest(const QStringList &arguments);

// Runs a QtTest class as QTest::qExec does. A run started by hand is stopped by the test
// kit alone (Ctrl-C, a stop button): there QtTest's crash handler, which would report a
// stop as a crash before the kit's handler runs, is off; crashes are still reported by
// the sanitizers and the shell.
int execTest(QObject *test, int argc, char *argv[]);

} // namespace halvora::test

#define HALVORA_REGISTER_TEST(TestObject, ...) \
    namespace { \
    int runRegistered_##TestObject(int argc, char *argv[]) \
    { \
        QT_PREPEND_NAMESPACE(QTest::Internal::callInitMain)<TestObject>(); \
        __VA_ARGS__ \
        TestObject tc; \
        QTEST_SET_MAIN_SOURCE_PATH \
        return halvora::test::execTest(&tc, argc, argv); \
    } \
    [[maybe_unused]] const bool registered_##TestObject = halvora::test::registerTest(#TestObject, \
                                                                                      &runRegistered_##TestObject); \
    }

#define HALVORA_TEST_MAIN(TestObject) HALVORA_REGISTER_TEST(TestObject, QTEST_MAIN_SETUP())
#define HALVORA_TEST_GUILESS_MAIN(TestObject) HALVORA_REGISTER_TEST(TestObject, QTEST_QAPP_SETUP(QCoreApplication))
#define HALVORA_TEST_APPLESS_MAIN(TestObject) HALVORA_REGISTER_TEST(TestObject)
