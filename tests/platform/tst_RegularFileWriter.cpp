/*
 * Checks regularfile::write, and the two-step openForWriting then commit, against whatever
 * occupies the path. make builds a file, device node, named pipe, folder or chain of links at a
 * path, recursing once for each "link to " prefix. init gives each test row its own empty folder.
 * The entry lists compared before and after a write therefore show that nothing besides the target
 * is created or left behind. commitLooksAgain opens and writes a QSaveFile first and only then
 * makes the kind at the path, so commit must look at the path again rather than trust what was
 * there at open.
 */
#include "RegisteredTest.h"
#include "RegularFileWriter.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

// Writes of the files the program keeps or the desktop shares: a file is written over
// a regular file, a link to one or nothing; anything else is refused with its cause
// and left as it is, what a link leads to too.
class tst_RegularFileWriter : public QObject
{
    Q_OBJECT

    QTemporaryDir m_folder;
    // Folder of the current test row, set by init before each row runs.
    QDir m_place;

    QString at(const QString &name) const { return m_place.filePath(name); }

    // Makes what kind names at path; false with a reason to skip when it cannot be made.
    bool make(const QString &kind, const QString &path, QString *skip)
    {
        if (kind == "nothing")
            return true;
        if (kind == "file")
            return writeFile(path, "old");
        if (kind == "device")
            return makeDeviceNode(path, skip);
        if (kind == "pipe")
            return makeNamedPipe(path);
        if (kind == "folder")
            return QDir().mkpath(path);
        // Strips the eight characters of "link to ", makes the rest at path.target and links path
        // to it. "link to link to file" thus yields state.json, state.json.target and
        // state.json.target.target.
        if (kind.startsWith("link to ")) {
            const QString target = path + ".target";
            return make(kind.mid(8), target, skip) && QFile::link(target, path);
        }
        // Unknown kinds return false with skip left empty, which the tests turn into a failure
        // naming the kind.
        return false;
    }

private slots:
    void init()
    {
        // The path is the test function's name and then the data tag, so rows never see each
        // other's files.
        m_place.setPath(m_folder.filePath(QString::fromLatin1(QTest::currentTestFunction()) + "/"
                                          + QString::fromLatin1(QTest::currentDataTag())));
        QVERIFY(QDir().mkpath(m_place.path()));
    }

    void writesOnlyOverRegularFiles_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("error");
        QTest::newRow("nothing") << "nothing" << QString();
        QTest::newRow("a file") << "file" << QString();
        QTest::newRow("a link to a file") << "link to file" << QString();
        QTest::newRow("a link to a link to a file") << "link to link to file" << QString();
        QTest::newRow("a link to nothing") << "link to nothing"
                                           << "state.json is a link that leads to no file";
        QTest::newRow("a device") << "device"
                                  << "state.json is a device, not a file.";
        QTest::newRow("a link to a device") << "link to device"
                                            << "state.json is a link to a device, not to a file.";
        QTest::newRow("a named pipe") << "pipe"
                                      << "state.json is a named pipe, not a file.";
        QTest::newRow("a link to a named pipe") << "link to pipe"
                                                << "state.json is a link to a named pipe, not to a file.";
        QTest::newRow("a folder") << "folder"
                                  << "state.json is a folder, not a file.";
        QTest::newRow("a link to a folder") << "link to folder"
                                            << "state.json is a link to a folder, not to a file.";
    }
    void writesOnlyOverRegularFiles()
    {
        QFETCH(QString, kind);
        QFETCH(QString, error);
        const QString path = at("state.json");
        QString skip;
        if (!make(kind, path, &skip)) {
            QVERIFY2(!skip.isEmpty(), qPrintable(kind));
            QSKIP(qPrintable(skip));
        }
        // Listed after make and before the write, with system and hidden entries included.
        // Afterwards only "nothing" may gain an entry, the written file, so a temporary file left
        // by a success or a refusal would show up.
        const QStringList before = m_place.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);

        QString reason;
        const bool written = regularfile::write(path, "new", &reason);
        QVERIFY2(error.isEmpty() ? reason.isEmpty() : reason.startsWith(error), qPrintable(reason));
        QCOMPARE(written, error.isEmpty());
        // Nothing is left beside it, whatever came of it.
        QCOMPARE(m_place.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
                 kind == "nothing" ? QStringList{"state.json"} : before);
        // On success the content is the new one. isSymLink is expected true for every "link to"
        // kind, since the link stays and its file is written, and false for "nothing" and "file".
        if (written) {
            QCOMPARE(readFile(path), "new");
            // A link stays a link: the file it leads to is written.
            QCOMPARE(QFileInfo(path).isSymLink(), kind.startsWith("link"));
            return;
        }
        // After a refusal, the thing behind a link lives at path.target, so that is where its kind
        // is checked.
        const QString target = kind.startsWith("link to ") ? path + ".target" : path;
        QCOMPARE(QFileInfo(path).isSymLink(), kind.startsWith("link to "));
        QCOMPARE(isDeviceNode(target), kind.endsWith("device"));
        QCOMPARE(isNamedPipe(target), kind.endsWith("pipe"));
        QCOMPARE(QFileInfo(target).isDir(), kind.endsWith("folder"));
        // For "link to nothing" the target must still not exist, so the refusal created nothing.
        QCOMPARE(QFileInfo::exists(target), !kind.endsWith("nothing"));
    }

    // A file written in parts is put in place only when its place still holds a
    // regular file or nothing: what took the place meanwhile stays.
    void commitLooksAgain_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("error");
        QTest::newRow("a file") << "file" << QString();
        QTest::newRow("a device") << "device"
                                  << "state.json is a device, not a file.";
        QTest::newRow("a named pipe") << "pipe"
                                      << "state.json is a named pipe, not a file.";
        QTest::newRow("a link to a file") << "link to file"
                                          << "state.json was replaced by a link while it was written.";
    }
    void commitLooksAgain()
    {
        QFETCH(QString, kind);
        QFETCH(QString, error);
        const QString path = at("state.json");
        QSaveFile file;
        QString reason;
        // Opened while the row's folder is still empty, before make puts anything at the path.
        QVERIFY2(regularfile::openForWriting(file, path, &reason), qPrintable(reason));
        QCOMPARE(file.write("new"), 3);
        QString skip;
        if (!make(kind, path, &skip)) {
            QVERIFY2(!skip.isEmpty(), qPrintable(kind));
            QSKIP(qPrintable(skip));
        }

        // For "a file", commit succeeds and replaces the "old" content that make wrote after the
        // open.
        QCOMPARE(regularfile::commit(file, &reason), error.isEmpty());
        QCOMPARE(error.isEmpty() ? QString() : reason, error);
        QCOMPARE(isDeviceNode(path), kind == "device");
        QCOMPARE(isNamedPipe(path), kind == "pipe");
        QCOMPARE(QFileInfo(path).isSymLink(), kind == "link to file");
        if (error.isEmpty())
            QCOMPARE(readFile(path), "new");
        // Expects one entry, or two when a link's target exists, so the save file's temporary is
        // gone whether commit succeeded or not.
        QCOMPARE(m_place.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size(),
                 kind.startsWith("link to ") ? 2 : 1);
    }
};

HALVORA_TEST_GUILESS_MAIN(tst_RegularFileWriter)
#include "tst_RegularFileWriter.moc"
