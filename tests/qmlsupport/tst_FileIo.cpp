/*
 * Tests FileIo, which reads, writes and deletes files named by local URLs and hands out fresh
 * temporary files. A failed read returns an empty array, and failures warn, which the tests expect
 * through ignoreMessage. One FileIo and one temporary folder serve every test. Paths that are not
 * regular files are built with helpers that make pipes and device nodes, and a case skips when a
 * device node cannot be made.
 */
#include "FileIo.h"
#include "RegisteredTest.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

class tst_FileIo : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_folder;
    FileIo m_io;

    QUrl urlOf(const QString &name) const { return QUrl::fromLocalFile(m_folder.filePath(name)); }

private slots:
    void initTestCase() { QVERIFY(m_folder.isValid()); }

    void writeReadAndDelete()
    {
        const QUrl url = urlOf(QStringLiteral("round trip.bin"));
        // The explicit length keeps the embedded NUL, so the round trip must carry binary data
        // rather than text that stops at the zero byte.
        const QByteArray data("first\0second", 12);
        m_io.writeToFile(url, data);
        QCOMPARE(m_io.readFromFile(url), data);

        m_io.writeToFile(url, "short"); // the file is truncated, not overlaid
        QCOMPARE(m_io.readFromFile(url), QByteArray("short"));

        m_io.deleteFile(url);
        QVERIFY(!QFile::exists(url.toLocalFile()));
    }

    void failures()
    {
        const QUrl missing = urlOf(QStringLiteral("missing.bin"));
        QTest::ignoreMessage(QtWarningMsg, "Couldn't open path file.");
        QCOMPARE(m_io.readFromFile(missing), QByteArray());

        QTest::ignoreMessage(QtWarningMsg, "Couldn't open path file.");
        m_io.writeToFile(urlOf(QStringLiteral("no folder/file.bin")), "data");
        // A write into a missing folder fails rather than creating the folder on the way.
        QVERIFY(!QFileInfo::exists(m_folder.filePath(QStringLiteral("no folder"))));

        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^Couldn't delete file  QUrl\\(\".*missing.bin\"\\)$")));
        m_io.deleteFile(missing);
    }

    // What is no regular file is never written through: the call returns at once, and
    // a named pipe, a device (one the test made) or what a link leads to stays.
    void writesOnlyOverRegularFiles_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("a named pipe") << "pipe";
        QTest::newRow("a link to a device") << "device";
        QTest::newRow("a link to nothing") << "dangling";
    }
    void writesOnlyOverRegularFiles()
    {
        QFETCH(QString, kind);
        const QString path = m_folder.filePath(kind + QStringLiteral(".bin"));
        const QString target = m_folder.filePath(kind + QStringLiteral(".target"));
        if (kind == "pipe") {
            QVERIFY(makeNamedPipe(path));
        } else {
            QString skip;
            // A device node may not be possible to make here, so that row skips with the helper's
            // reason instead of failing.
            if (kind == "device" && !makeDeviceNode(target, &skip))
                QSKIP(qPrintable(skip));
            QVERIFY(QFile::link(target, path));
        }
        QTest::ignoreMessage(QtWarningMsg, "Couldn't open path file.");
        m_io.writeToFile(QUrl::fromLocalFile(path), "data");
        // Each kind must survive unchanged: a pipe stays a pipe, a link stays a link, a device
        // target stays a device, and a dangling link's target is not created.
        QCOMPARE(isNamedPipe(path), kind == "pipe");
        QCOMPARE(QFileInfo(path).isSymLink(), kind != "pipe");
        QCOMPARE(isDeviceNode(target), kind == "device");
        QCOMPARE(QFileInfo::exists(target), kind == "device");
    }

    // Temporary files are made here, unpredictable and exclusively ours.
    void temporaryFiles()
    {
        const QString tempFolder = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
        // The temporary folder must lie under the test's root, so the files made here land in the
        // test's own area rather than the system's temporary folder.
        QVERIFY(tempFolder.startsWith(qEnvironmentVariable("HALVORA_TEST_ROOT")));
        const QRegularExpression name(QStringLiteral("^HalvoraWayvane_[0-9]+$"));
        QSet<QString> seen;
        for (int i = 0; i < 20; ++i) {
            const QUrl url = m_io.tempFileUrl();
            QVERIFY(url.isLocalFile());
            const QFileInfo file(url.toLocalFile());
            QCOMPARE(file.absolutePath(), QDir(tempFolder).absolutePath());
            QVERIFY2(name.match(file.fileName()).hasMatch(), qPrintable(file.fileName()));
            QVERIFY(file.exists());
            // Each URL names a file that already exists and is empty, so the name is claimed
            // before it is handed out.
            QCOMPARE(file.size(), 0);
            QCOMPARE(file.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
                     QFile::Permissions());
            QVERIFY(!seen.contains(file.fileName()));
            seen.insert(file.fileName());
        }
        // All 20 files remain, none reused or removed, so the folder holds one file per call.
        QCOMPARE(QDir(tempFolder).entryList({QStringLiteral("HalvoraWayvane_*")}, QDir::Files).size(), 20);

        const QUrl url = m_io.tempFileUrl();
        m_io.writeToFile(url, "payload");
        QCOMPARE(m_io.readFromFile(url), QByteArray("payload"));
    }

    void noTemporaryFileWhereNoneCanBeMade()
    {
        const QByteArray before = qgetenv("TMPDIR");
        // Qt's temporary location follows TMPDIR, and a TMPDIR two levels below a missing folder
        // points to a place that does not exist, so creating the file fails.
        qputenv("TMPDIR", QFile::encodeName(m_folder.filePath(QStringLiteral("gone/deeper"))));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Couldn't create a temporary file in")));
        const QUrl url = m_io.tempFileUrl();
        // TMPDIR is restored before the check, so a failing check does not leave later tests with
        // the broken folder.
        qputenv("TMPDIR", before);
        QVERIFY(url.isEmpty());
    }
};

HALVORA_TEST_GUILESS_MAIN(tst_FileIo)
#include "tst_FileIo.moc"
