/*
 * Checks StandardPaths, whose getters build paths under QStandardPaths base folders, some of them
 * below a group subfolder. call invokes a getter by name through the meta-object system, so one
 * data-driven test covers every getter with and without a file name. initTestCase enables test
 * mode and sets the organization and application names on which the application-specific folders
 * depend. Other tests check subGroup paths and parents, and that groupChanged fires only when the
 * group really changes.
 */
#include "RegisteredTest.h"
#include "StandardPaths.h"

#include <QDir>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

// Runs in the isolated test environment: every base folder lies in a fresh tree.
class tst_StandardPaths : public QObject
{
    Q_OBJECT

private:
    // A null fileName selects the overload without an argument; when invocation fails, a marker
    // string is returned so the comparison fails visibly. invokeMethod needs a non-const object,
    // hence the const_cast.
    static QString call(const StandardPaths &paths, const char *getter, const QString &fileName)
    {
        QString result;
        const bool called = fileName.isNull()
                                ? QMetaObject::invokeMethod(const_cast<StandardPaths *>(&paths), getter,
                                                            Q_RETURN_ARG(QString, result))
                                : QMetaObject::invokeMethod(const_cast<StandardPaths *>(&paths), getter,
                                                            Q_RETURN_ARG(QString, result), Q_ARG(QString, fileName));
        return called ? result : QStringLiteral("<no such getter>");
    }

private slots:
    void initTestCase()
    {
        // Test mode moves the writable locations away from the real user folders.
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setOrganizationName(QStringLiteral("Ostrel"));
        QCoreApplication::setApplicationName(QStringLiteral("Halvora Lab"));
    }

    void getters_data()
    {
        QTest::addColumn<QByteArray>("getter");
        QTest::addColumn<QString>("base");
        QTest::addColumn<bool>("grouped");

        const auto location = [](QStandardPaths::StandardLocation kind) {
            return QStandardPaths::writableLocation(kind);
        };
        // grouped marks getters that put the group below their base and create that folder.
        QTest::newRow("hidden user data")
            << QByteArray("getHiddenUserDataPath") << location(QStandardPaths::AppDataLocation) << true;
        // The expected base adds a qttest folder and the organization and application names set in
        // initTestCase to the documents location.
        QTest::newRow("user data") << QByteArray("getUserDataPath")
                                   << location(QStandardPaths::DocumentsLocation) + "/qttest/Ostrel/Halvora Lab"
                                   << true;
        QTest::newRow("configuration") << QByteArray("getConfigPath") << location(QStandardPaths::AppConfigLocation)
                                       << true;
        QTest::newRow("cache") << QByteArray("getCachePath") << location(QStandardPaths::CacheLocation) << true;
        QTest::newRow("temporary") << QByteArray("getTempPath") << location(QStandardPaths::TempLocation) << false;
        QTest::newRow("downloads") << QByteArray("getDownloadsPath") << location(QStandardPaths::DownloadLocation)
                                   << false;
        // Lies beside the executable, not under the test root, hence the exception in getters.
        QTest::newRow("resources") << QByteArray("getResourcePath")
                                   << QCoreApplication::applicationDirPath() + "/resources" << false;
    }
    void getters()
    {
        QFETCH(QByteArray, getter);
        QFETCH(QString, base);
        QFETCH(bool, grouped);
        // Every other base must lie below the isolated tree named by HALVORA_TEST_ROOT.
        QVERIFY(base.startsWith(qEnvironmentVariable("HALVORA_TEST_ROOT")) || getter == "getResourcePath");

        StandardPaths paths;
        paths.setGroup(QStringLiteral("a"));
        // For base B and group "a": a grouped getter gives B/a/f.txt, an ungrouped one B/f.txt.
        const QString folder = grouped ? base + "/a" : base;
        QCOMPARE(call(paths, getter, QStringLiteral("f.txt")), folder + "/f.txt");
        QCOMPARE(call(paths, getter, QString()), folder);
        // Asking for a grouped path creates the group folder; ungrouped getters leave none.
        QCOMPARE(QFileInfo(base + "/a").isDir(), grouped);
        // The file itself is never created, only its path returned.
        QVERIFY(!QFileInfo::exists(folder + "/f.txt"));

        // With no group set, even grouped getters put the file straight into the base.
        StandardPaths ungrouped;
        QCOMPARE(call(ungrouped, getter, QStringLiteral("f.txt")), base + "/f.txt");
    }

    void applicationPath() { QCOMPARE(StandardPaths().getApplicationPath(), QCoreApplication::applicationDirPath()); }

    void subGroups_data()
    {
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("expected");
        // The sub-group name is joined to the group with a slash; an empty group gives just the
        // name.
        QTest::newRow("below a group") << "a"
                                       << "a/b";
        QTest::newRow("below no group") << ""
                                        << "b";
        QTest::newRow("two levels") << "a/b"
                                    << "a/b/b";
    }
    void subGroups()
    {
        QFETCH(QString, group);
        QFETCH(QString, expected);
        StandardPaths paths;
        paths.setGroup(group);
        std::unique_ptr<StandardPaths> child(paths.subGroup(QStringLiteral("b")));
        QCOMPARE(child->group(), expected);
        // Without an owner argument the child has no parent, so the unique_ptr must delete it.
        QCOMPARE(child->parent(), nullptr);
        QCOMPARE(child->getCachePath(),
                 QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + "/" + expected);

        QObject owner;
        // With an owner, the child is parented to it and goes when the owner does.
        QCOMPARE(paths.subGroup(QStringLiteral("c"), &owner)->parent(), &owner);
    }

    void groupChangesAreAnnounced()
    {
        StandardPaths paths;
        QSignalSpy changes(&paths, &StandardPaths::groupChanged);
        paths.setGroup(QStringLiteral("a"));
        // Setting the same group again emits nothing; clearing it emits the second signal, so the
        // count is 2.
        paths.setGroup(QStringLiteral("a"));
        paths.setGroup(QString());
        QCOMPARE(changes.size(), 2);
    }
};

HALVORA_TEST_GUILESS_MAIN(tst_StandardPaths)
#include "tst_StandardPaths.moc"
