#include "AbandonedPartialFiles.h"
#include "MatOutputFile.h"
#include "PropertyCheck.h"
#include "RegisteredTest.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <matio.h>

#include <array>
#include <csignal>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// The partial file an export writes beside its MAT-file is the export's own while it
// runs: one an export killed midway left is removed when the folder is next exported
// into, one being written is left to its writer, and files that only look like one,
// by their name or by a start like a MAT-file's, are never touched.
class tst_MatOutputFile : public QObject
{
    Q_OBJECT

    // Makes the entry a file left an hour ago: a younger file may be one whose writer has
    // not locked it yet.
    static void age(const QString &path)
    {
        const struct timespec times[2] = {{std::time(nullptr) - 3600, 0}, {std::time(nullptr) - 3600, 0}};
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
    }

    static QStringList partialFiles(const QTemporaryDir &dir)
    {
        return QDir(dir.path())
            .entryList({QStringLiteral("*.part")}, QDir::AllEntries | QDir::System | QDir::Hidden, QDir::Name);
    }

private slots:
    // A finished MAT-file takes its own size on disk: the room reserved ahead of HDF5's
    // writes is given back (2,000 exports kept 10 GB when it was not, on ext4).
    void aFinishedFileKeepsOnlyItsOwnBlocks()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QString written;
        {
            MatOutputFile file((dir.path() + QStringLiteral("/small.mat")).toStdString());
            std::array<double, 100> values{};
            std::array<size_t, 2> dims{1, values.size()};
            matvar_t *variable = Mat_VarCreate("values", MAT_C_DOUBLE, MAT_T_DOUBLE, 2, dims.data(), values.data(),
                                               MAT_F_DONT_COPY_DATA);
            QVERIFY(variable);
            file.write(variable, true, "could not write");
            Mat_VarFree(variable);
            file.commit();
            written = file.writtenPath();
        }
        struct stat status
        {
        };
        QCOMPARE(::stat(QFile::encodeName(written).constData(), &status), 0);
        const qint64 allocated = qint64(status.st_blocks) * 512;
        // Its own bytes in whole blocks of the file system, and a few blocks to spare.
        const qint64 own = (qint64(status.st_size) + status.st_blksize - 1) / status.st_blksize * status.st_blksize;
        QVERIFY2(
            allocated <= own + 16 * qint64(status.st_blksize),
            qPrintable(
                QStringLiteral("a %1-byte MAT-file holds %2 bytes of the disk").arg(status.st_size).arg(allocated)));
    }

    void removesOnlyWhatAKilledExportLeft()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // An export killed with SIGKILL while it writes.
        const pid_t child = ::fork();
        if (child == 0) {
            const MatOutputFile file((dir.path() + QStringLiteral("/killed.mat")).toStdString());
            ::kill(::getpid(), SIGKILL);
            ::_exit(0);
        }
        QVERIFY(child > 0);
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        const QStringList killed = partialFiles(dir);
        QCOMPARE(killed.size(), 1);
        QVERIFY2(killed.first().startsWith(QStringLiteral("killed.mat.")), qPrintable(killed.first()));

        // Names an export never gives, and what is no regular file under its names.
        const QStringList notOurs{QStringLiteral("a.mat.part"),
                                  QStringLiteral("b.mat.0123ABCD.part"),
                                  QStringLiteral("c.txt.0123abcd.part"),
                                  QStringLiteral("d.mat.0123abc.part"),
                                  QStringLiteral("e.mat.0123abcd.part.keep"),
                                  QStringLiteral(".mat.0123abcd.part")};
        for (const QString &name : notOurs) {
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write("user's") == 6);
        }
        // The user's own files under the very names an export gives: they are not what
        // an export wrote.
        const QList<std::pair<QString, QByteArray>> usersOwn{
            {QStringLiteral("x.mat.0123abcd.part"), "the user's own notes\n"},
            {QStringLiteral("y.mat.89abcdef.part"), "MATLAB 7.3 MAT-file, Platform: GLNXA64, Created on: Mon Dec 14"},
            {QStringLiteral("z.mat.fedcba98.part"), ""},
            {QStringLiteral("w.mat.00000000.part"), "MATLAB 7.3 MAT-file, Created by: Halvora"}};
        for (const auto &[name, bytes] : usersOwn) {
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        }
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder.mat.0123abcd.part")));
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("a.mat.part")), dir.filePath("link.mat.0123abcd.part")));
        QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath("pipe.mat.0123abcd.part")).constData(), 0600), 0);
        const QStringList before = partialFiles(dir);
        for (const QString &name : before)
            age(dir.filePath(name));

        // The folder is next exported into.
        auto next = std::make_unique<MatOutputFile>(dir.filePath(QStringLiteral("next.mat")).toStdString());
        const QString nextPart = QFileInfo(next->temporaryPath()).fileName();
        QStringList expected = before;
        expected.removeOne(killed.first());
        expected << nextPart;
        expected.sort();
        QCOMPARE(partialFiles(dir), expected);

        // Another export meanwhile leaves the one that runs alone, however long it runs.
        age(next->temporaryPath());
        {
            const MatOutputFile other(dir.filePath(QStringLiteral("other.mat")).toStdString());
            QVERIFY(QFileInfo::exists(next->temporaryPath()));
        }
        next->commit();
        QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("next.mat"))));
        next.reset();
        expected.removeOne(nextPart);
        QCOMPARE(partialFiles(dir), expected);
    }

    // A log's name is a file name of up to 255 bytes; its export "<name>.mat", the
    // partial file beside it and the numbered names after it pass that. Every log
    // exports: under its own name where that fits, else under the name cut at a whole
    // character, and the partial file is still one the next export knows as such.
    void everyLogNameExports()
    {
        // Characters of one to four bytes in UTF-8, as board logs name models.
        static const QStringList Characters{QStringLiteral("a"), QStringLiteral("_"), QString::fromUtf8("\xc3\xa9"),
                                            QString::fromUtf8("\xe4\xb8\xad"), QString::fromUtf8("\xf0\x9f\x98\x80")};
        HALVORA_CHECK_RULE("every log name exports, within a file name's 255 bytes", [] {
            // Uniform over the range, whatever rapidcheck's size: the bounds are near its top.
            const qsizetype wantedBytes = *rc::gen::resize(100, rc::gen::inRange<qsizetype>(200, 256));
            QString log;
            while ((log + QStringLiteral(".hlf")).toUtf8().size() < wantedBytes) {
                const QString next = Characters.at(*rc::gen::inRange<qsizetype>(0, Characters.size()));
                if ((log + next + QStringLiteral(".hlf")).toUtf8().size() > 255)
                    break;
                log += next;
            }
            log += QStringLiteral(".hlf");
            const qsizetype bytes = log.toUtf8().size();
            RC_PRE(bytes <= 255);
            RC_TAG(bytes >= 252   ? "its MAT-file's name passes 255 bytes"
                   : bytes >= 238 ? "its partial file's name passes 255 bytes"
                                  : "every name fits");
            const int exports = *rc::gen::inRange(1, 4);

            QTemporaryDir dir;
            const QString wanted = log + QStringLiteral(".mat");
            QStringList written;
            for (int i = 0; i < exports; ++i) {
                MatOutputFile file(dir.filePath(wanted).toStdString());
                const QString partial = QFileInfo(file.temporaryPath()).fileName();
                RC_ASSERT(partial.toUtf8().size() <= 255);
                RC_ASSERT(abandonedpartialfiles::isPartialName(partial.toUtf8()));
                file.commit();
                written << QFileInfo(file.writtenPath()).fileName();
            }
            for (const QString &name : std::as_const(written)) {
                RC_ASSERT(QFileInfo::exists(dir.filePath(name)));
                RC_ASSERT(name.toUtf8().size() <= 255);
                RC_ASSERT(name.endsWith(QStringLiteral(".mat")));
                // The start of the log's name, never a broken character.
                RC_ASSERT(QString::fromUtf8(name.toUtf8()) == name);
                QString stem = name.chopped(4);
                stem.remove(QRegularExpression(QStringLiteral(" \\(\\d+\\)$")));
                RC_ASSERT(!stem.isEmpty() && log.startsWith(stem));
            }
            if (wanted.toUtf8().size() <= 255)
                RC_ASSERT(written.first() == wanted);
            RC_ASSERT(QDir(dir.path()).entryList(QDir::Files).size() == exports);
        });
    }
};

HALVORA_TEST_GUILESS_MAIN(tst_MatOutputFile)
#include "tst_MatOutputFile.moc"
