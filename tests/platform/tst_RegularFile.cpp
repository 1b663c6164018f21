/*
 * Checks regularfile::read with a bound of 64 bytes against ten kinds of path made in one
 * temporary folder shared by all rows. The kinds are plain, empty and exactly-bound files, a link
 * to a file, no file, a dangling link, a file one byte over, a link to a device node, a named pipe
 * and a folder. Each row compares the bytes, the missing flag and the error text. It also requires
 * read() to be true exactly when the path is neither missing nor refused.
 */
#include "RegisteredTest.h"
#include "RegularFile.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Bounded reads of the files the program keeps or the desktop shares: only a regular
// file within the bound is read, and nothing ever waits or reads without end.
class tst_RegularFile : public QObject
{
    Q_OBJECT

    QTemporaryDir m_folder;

private slots:
    void readsOnlyRegularFilesWithinTheBound_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("missing");
        QTest::addColumn<QString>("error");
        QTest::newRow("a file") << "file" << QByteArray("{\"a\": 1}") << false << QString();
        QTest::newRow("an empty file") << "empty" << QByteArray() << false << QString();
        QTest::newRow("a file of the bound") << "bound" << QByteArray(64, 'x') << false << QString();
        QTest::newRow("a link to a file") << "link" << QByteArray("linked") << false << QString();
        // A missing path carries no error and is reported through missing alone.
        QTest::newRow("no file") << "none" << QByteArray() << true << QString();
        QTest::newRow("a link to nothing") << "dangling" << QByteArray() << true << QString();
        // Sixty-five bytes are written for this row, one past the bound, and no bytes come back.
        QTest::newRow("a byte beyond the bound") << "large" << QByteArray() << false << "is larger than 64 bytes";
        QTest::newRow("a link to a device") << "zero" << QByteArray() << false << "is a device, not a file";
        QTest::newRow("a named pipe") << "pipe" << QByteArray() << false << "is a named pipe, not a file";
        QTest::newRow("a folder") << "folder" << QByteArray() << false << "is a folder, not a file";
    }
    void readsOnlyRegularFilesWithinTheBound()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, missing);
        QFETCH(QString, error);
        // Each kind names its own file, so rows sharing the folder do not collide; "target",
        // "gone" and "zero" are extra names used by the link rows.
        const QString path = m_folder.filePath(kind + ".json");
        const auto write = [](const QString &file, const QByteArray &content) {
            QFile out(file);
            return out.open(QIODevice::WriteOnly) && out.write(content) == content.size();
        };
        if (kind == "file" || kind == "empty" || kind == "bound") {
            QVERIFY(write(path, bytes));
        } else if (kind == "link") {
            QVERIFY(write(m_folder.filePath("target"), bytes));
            QVERIFY(QFile::link(m_folder.filePath("target"), path));
        } else if (kind == "dangling") {
            // "gone" is never created, so the link dangles.
            QVERIFY(QFile::link(m_folder.filePath("gone"), path));
        } else if (kind == "large") {
            QVERIFY(write(path, QByteArray(65, 'x')));
        } else if (kind == "zero") {
            QString reason;
            // Making a device node can fail without the needed rights, and the row is then skipped
            // with the helper's reason.
            if (!makeDeviceNode(m_folder.filePath("zero"), &reason))
                QSKIP(qPrintable(reason));
            QVERIFY(QFile::link(m_folder.filePath("zero"), path));
        } else if (kind == "pipe") {
            QVERIFY(makeNamedPipe(path));
        } else if (kind == "folder") {
            QVERIFY(QDir().mkpath(path));
        }

        const regularfile::Content content = regularfile::read(path, 64);
        QCOMPARE(content.bytes, bytes);
        QCOMPARE(content.missing, missing);
        QVERIFY2(error.isEmpty() ? content.error.isEmpty() : content.error.contains(error), qPrintable(content.error));
        // An empty file counts as read: read() depends on missing and error, not on the size.
        QCOMPARE(content.read(), !missing && error.isEmpty());
    }
};

HALVORA_TEST_GUILESS_MAIN(tst_RegularFile)
#include "tst_RegularFile.moc"
