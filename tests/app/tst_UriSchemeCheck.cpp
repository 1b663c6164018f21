/*
 * Tests the start-up check that decides whether to start a detached helper to install this program
 * as a URI scheme's handler. A fake registry reports either no opener or one opener path. Before
 * each test, a small shell script is written in place of the helper. The script writes its
 * arguments to a file in a temporary folder: first to a .part file, then renamed, so a
 * half-written list is never read. Each test then compares those arguments, or their absence, with
 * the expected install command.
 */
#include "RegisteredTest.h"
#include "UriSchemeCheck.h"
#include "UriSchemeRegistry.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A registry that holds one opener: none, or a program path.
class FakeRegistry final : public UriSchemeRegistry
{
public:
    // A null string means no program is registered. Any other string, even an empty one, counts as
    // a registered opener.
    explicit FakeRegistry(QString opener)
        : m_opener(std::move(opener))
    {
    }
    bool isSchemeRegistered(const QString &) const override { return !m_opener.isNull(); }
    bool isRegisteredToApplication(const QString &, const QString &applicationPath) const override
    {
        // The comparison is exact and case-sensitive, so a path that differs only in letter case
        // counts as another program, as one data row checks.
        return m_opener == applicationPath;
    }
    // Always reports failure. These tests exercise only the decision and the start of the helper,
    // never a real install.
    bool install(const QString &, const QString &, QString *) override { return false; }

private:
    QString m_opener;
};

} // namespace

// The start-up check: the helper is started when nobody, or somebody else, opens the
// scheme's links, and not when this program does.
class tst_UriSchemeCheck : public QObject
{
    Q_OBJECT

    QTemporaryDir m_folder;

    QString helperPath() const { return m_folder.filePath("DetachedHelper"); }
    QString argumentsFile() const { return m_folder.filePath("arguments"); }

    // The helper's arguments, one a line, once it has written them.
    QStringList helperArguments() const
    {
        QFile file(argumentsFile());
        // Polls for up to 5000 ms because the helper runs detached and finishes on its own time.
        // Returns an empty list on timeout, which then fails the comparison in the caller.
        if (!QTest::qWaitFor([&] { return file.exists() && file.size() > 0; }, 5000) || !file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }

private slots:
    void init()
    {
        // Removes the previous row's output, so a leftover file cannot pass or fail the next row.
        QFile::remove(argumentsFile());
        QFile helper(helperPath());
        QVERIFY(helper.open(QIODevice::WriteOnly));
        // The script prints each argument on its own line into a .part file and only then renames
        // it to the watched name. The file therefore appears complete or not at all.
        helper.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + QFile::encodeName(argumentsFile())
                     + ".part\"\n"
                       "mv \""
                     + QFile::encodeName(argumentsFile()) + ".part\" \"" + QFile::encodeName(argumentsFile()) + "\"\n");
        helper.close();
        // Owner read, write and execute, so the check can start the script directly as a program.
        QVERIFY(helper.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    void registration_data()
    {
        QTest::addColumn<QString>("opener"); // null: none
        QTest::addColumn<QString>("info");   // empty: nothing is done
        const QString program = "/opt/halvora/bin/halvora-lab";
        QTest::newRow("none") << QString()
                              << "There is no handler installed. Installing this application as the handler";
        QTest::newRow("another program") << "/usr/bin/other"
                                         << "Another program is installed as the handler";
        QTest::newRow("our path in another letter case") << "/opt/Halvora/bin/halvora-lab"
                                                         << "Another program is installed as the handler";
        QTest::newRow("this program") << program << QString();
    }
    void registration()
    {
        QFETCH(QString, opener);
        QFETCH(QString, info);
        const QString program = "/opt/halvora/bin/halvora-lab";
        // When nothing should happen, any message fails the test. Otherwise the expected info
        // message is declared, so it is not reported as unexpected output.
        if (info.isEmpty())
            QTest::failOnWarning(QRegularExpression(".*"));
        else
            QTest::ignoreMessage(QtInfoMsg, qPrintable(info));
        halvora::startup::checkUriScheme(FakeRegistry(opener), "halvora", program, helperPath());
        if (info.isEmpty()) {
            // Gives a wrongly started helper 300 ms to write its file; the file's absence
            // afterwards shows the helper was not started.
            QTest::qWait(300);
            QVERIFY(!QFile::exists(argumentsFile()));
        } else {
            QCOMPARE(helperArguments(),
                     (QStringList{"--command", "installscheme", "--scheme", "halvora", "--application", program}));
        }
    }

    // The helper path points into a folder that does not exist. The failed start shows up only as
    // the warning, after the usual info message, and both must appear.
    void missingHelperIsOnlyLogged()
    {
        QTest::ignoreMessage(QtInfoMsg, "There is no handler installed. Installing this application as the handler");
        QTest::ignoreMessage(QtWarningMsg, "Could not register the halvora URI handler");
        halvora::startup::checkUriScheme(FakeRegistry(QString()), "halvora", "/opt/halvora/bin/halvora-lab",
                                         m_folder.filePath("missing/DetachedHelper"));
    }

    void helperLiesBesideTheProgram()
    {
        // The helper is expected in the same folder as the running executable.
        QCOMPARE(halvora::startup::uriSchemeHelperPath(), QCoreApplication::applicationDirPath() + "/DetachedHelper");
    }
};

HALVORA_TEST_GUILESS_MAIN(tst_UriSchemeCheck)
#include "tst_UriSchemeCheck.moc"
