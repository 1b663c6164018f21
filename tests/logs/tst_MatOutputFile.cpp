#include "MatOutputFile.h"
#include "PartialFileRecord.h"
#include "PropertyCheck.h"
#include "RegisteredTest.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <matio.h>

#include <array>
#include <csignal>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// How another program holds a file: open only, or open and locked in one of the
// system's three ways.
enum class Hold { Open, Flock, RecordLock, DescriptionLock };

const char *nameOf(Hold hold)
{
    switch (hold) {
    case Hold::Open:
        return "held open";
    case Hold::Flock:
        return "held with flock";
    case Hold::RecordLock:
        return "held with a POSIX record lock";
    case Hold::DescriptionLock:
        return "held with an open file description lock";
    }
    return "";
}

// Another process that holds files for as long as this object lives, each in its way.
class HeldByAnotherProcess
{
public:
    explicit HeldByAnotherProcess(const std::vector<std::pair<QString, Hold>> &files)
    {
        if (files.empty())
            return;
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0)
            return;
        std::vector<std::pair<QByteArray, Hold>> names;
        for (const auto &[path, hold] : files)
            names.emplace_back(QFile::encodeName(path), hold);
        m_child = ::fork();
        if (m_child == 0) {
            bool held = true;
            for (const auto &[name, hold] : names) {
                const int descriptor = ::open(name.constData(), O_RDONLY | O_NONBLOCK);
                struct flock lock = {};
                lock.l_type = F_RDLCK;
                lock.l_whence = SEEK_SET;
                held = held && descriptor >= 0
                       && (hold == Hold::Open || (hold == Hold::Flock && ::flock(descriptor, LOCK_EX) == 0)
                           || (hold == Hold::RecordLock && ::fcntl(descriptor, F_SETLK, &lock) == 0)
                           || (hold == Hold::DescriptionLock && ::fcntl(descriptor, F_OFD_SETLK, &lock) == 0));
            }
            if (held && ::write(ready[1], "h", 1) == 1)
                ::pause();
            ::_exit(1);
        }
        ::close(ready[1]);
        struct pollfd answer = {ready[0], POLLIN, 0};
        char byte = 0;
        m_holding = m_child > 0 && ::poll(&answer, 1, 30'000) == 1 && ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
    }
    ~HeldByAnotherProcess() { release(); }
    HeldByAnotherProcess(const HeldByAnotherProcess &) = delete;
    HeldByAnotherProcess &operator=(const HeldByAnotherProcess &) = delete;

    bool isHolding() const { return m_holding; }
    void release()
    {
        if (m_child <= 0)
            return;
        ::kill(m_child, SIGKILL);
        ::waitpid(m_child, nullptr, 0);
        m_child = -1;
    }

private:
    pid_t m_child = -1;
    bool m_holding = false;
};

// What the user keeps in a file under a name like a partial file's.
struct UsersFile
{
    enum class Kind { CopyOfAnExport, LinkToAnExport, OtherProgramsMatFile, HeaderOnly, Notes, Empty };
    Kind kind;
    QString name;
    bool readOnly;
    time_t setBack; // seconds its times are set back; 0 leaves them
    std::optional<Hold> hold;
};

const char *nameOf(UsersFile::Kind kind)
{
    switch (kind) {
    case UsersFile::Kind::CopyOfAnExport:
        return "a copy of a finished export";
    case UsersFile::Kind::LinkToAnExport:
        return "a link to a finished export";
    case UsersFile::Kind::OtherProgramsMatFile:
        return "another program's MAT-file";
    case UsersFile::Kind::HeaderOnly:
        return "an export's header and nothing else";
    case UsersFile::Kind::Notes:
        return "the user's notes";
    case UsersFile::Kind::Empty:
        return "an empty file";
    }
    return "";
}

// A name like an export's partial file's: "<name>.mat.<8 hex digits>.part".
rc::Gen<QString> partialLikeNames()
{
    return rc::gen::map(
        rc::gen::pair(rc::gen::container<std::string>(rc::gen::elementOf(std::string("abxyz _-()0129"))),
                      rc::gen::inRange<quint32>(0, 0xffffffff)),
        [](const std::pair<std::string, quint32> &parts) {
            return QString::fromStdString("u" + parts.first)
                   + QStringLiteral(".mat.%1.part").arg(parts.second, 8, 16, QLatin1Char('0'));
        });
}

rc::Gen<UsersFile> usersFiles()
{
    return rc::gen::build<UsersFile>(
        rc::gen::set(&UsersFile::kind,
                     rc::gen::element(UsersFile::Kind::CopyOfAnExport, UsersFile::Kind::LinkToAnExport,
                                      UsersFile::Kind::OtherProgramsMatFile, UsersFile::Kind::HeaderOnly,
                                      UsersFile::Kind::Notes, UsersFile::Kind::Empty)),
        rc::gen::set(&UsersFile::name, partialLikeNames()), rc::gen::set(&UsersFile::readOnly),
        rc::gen::set(&UsersFile::setBack, rc::gen::element<time_t>(0, 61, 3600, 86400 * 365 * 10)),
        rc::gen::set(&UsersFile::hold,
                     rc::gen::map(rc::gen::maybe(rc::gen::element(Hold::Open, Hold::Flock, Hold::RecordLock,
                                                                  Hold::DescriptionLock)),
                                  [](const rc::Maybe<Hold> &hold) {
                                      return hold ? std::optional<Hold>(*hold) : std::nullopt;
                                  })));
}

// What a file is, to see that it was left as it was.
struct FileState
{
    ino_t inode = 0;
    mode_t mode = 0;
    QByteArray bytes;

    bool operator==(const FileState &) const = default;
};

void showValue(const UsersFile &file, std::ostream &os)
{
    os << nameOf(file.kind) << " \"" << file.name.toStdString() << "\"" << (file.readOnly ? ", read-only" : "")
       << ", times set back " << file.setBack << " s" << (file.hold ? ", " : "")
       << (file.hold ? nameOf(*file.hold) : "");
}

void showValue(const FileState &state, std::ostream &os)
{
    os << "inode " << state.inode << ", mode " << std::oct << state.mode << std::dec << ", " << state.bytes.size()
       << " bytes";
}

std::optional<FileState> stateOf(const QString &path)
{
    struct stat status = {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return FileState{status.st_ino, status.st_mode, readFile(path)};
}

} // namespace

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

    static QStringList partialFiles(const QString &dir)
    {
        return QDir(dir).entryList({QStringLiteral("*.part")}, QDir::AllEntries | QDir::System | QDir::Hidden,
                                   QDir::Name);
    }
    static QStringList partialFiles(const QTemporaryDir &dir) { return partialFiles(dir.path()); }

    // Runs an export into the folder that is killed with SIGKILL while it writes; the
    // name of the partial file it left, empty when it did not leave one.
    static QString killedExport(const QString &folder, const QString &name)
    {
        const QStringList before = partialFiles(folder);
        const pid_t child = ::fork();
        if (child == 0) {
            const MatOutputFile file((folder + QLatin1Char('/') + name).toStdString());
            ::kill(::getpid(), SIGKILL);
            ::_exit(0);
        }
        int status = 0;
        if (child <= 0 || ::waitpid(child, &status, 0) != child || !WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL)
            return QString();
        QStringList left = partialFiles(folder);
        for (const QString &old : before)
            left.removeOne(old);
        return left.size() == 1 ? left.first() : QString();
    }

    static void exportInto(const QString &folder, const QString &name)
    {
        MatOutputFile file((folder + QLatin1Char('/') + name).toStdString());
        file.commit();
    }

    // The notes of partial files that name the folder.
    static int notesOf(const QString &folder)
    {
        struct stat here = {};
        if (::stat(QFile::encodeName(folder).constData(), &here) != 0)
            return -1;
        int count = 0;
        const QDir notes(PartialFileRecord::standardFolder());
        for (const QString &name : notes.entryList(QDir::Files | QDir::Hidden)) {
            const std::optional<PartialFileRecord::Content> note =
                PartialFileRecord::parse(readFile(notes.filePath(name)));
            if (note && note->folderDevice == here.st_dev && note->folderInode == here.st_ino)
                ++count;
        }
        return count;
    }

    QTemporaryDir m_finished;
    QString m_finishedExport;

private slots:
    void initTestCase()
    {
        QVERIFY(m_finished.isValid());
        exportInto(m_finished.path(), QStringLiteral("finished.mat"));
        m_finishedExport = m_finished.filePath(QStringLiteral("finished.mat"));
        QVERIFY(QFileInfo(m_finishedExport).size() > 0);
        QVERIFY(!PartialFileRecord::standardFolder().isEmpty());
    }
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

    // Only a partial file that an export of this program made is ever removed as a
    // leftover. The user's files under the very names an export gives (copies of and
    // links to a finished export, other programs' MAT-files, read-only ones, ones another
    // program holds open or locked, their times set back) are left as they were, by every
    // export that comes next; the partial file of a killed export goes with the next
    // export into its folder once no other program holds it, and its note with it.
    void removesOnlyThePartialFilesItsExportsLeft()
    {
        const QByteArray finished = readFile(m_finishedExport);
        QVERIFY(finished.size() > 512);
        HALVORA_CHECK_RULE("an export removes only the partial files its program's killed exports left", [&] {
            QTemporaryDir dir;
            QTemporaryDir elsewhere;
            RC_ASSERT(dir.isValid() && elsewhere.isValid());
            // The program's own leftovers: here, with another program holding it or not,
            // and in another folder.
            const bool killedHere = *rc::gen::arbitrary<bool>();
            const auto ownHold = *rc::gen::maybe(rc::gen::element(Hold::Open, Hold::Flock, Hold::RecordLock,
                                                                  Hold::DescriptionLock));
            const bool killedElsewhere = *rc::gen::arbitrary<bool>();
            const QString ownLeft = killedHere ? killedExport(dir.path(), QStringLiteral("log.mat")) : QString();
            RC_ASSERT(killedHere != ownLeft.isEmpty());
            const QString otherLeft = killedElsewhere ? killedExport(elsewhere.path(), QStringLiteral("other.mat"))
                                                      : QString();
            RC_ASSERT(killedElsewhere != otherLeft.isEmpty());

            const auto users = *rc::gen::container<std::vector<UsersFile>>(*rc::gen::inRange(1, 6), usersFiles());
            std::map<QString, FileState> kept;
            std::vector<std::pair<QString, Hold>> held;
            for (const UsersFile &file : users) {
                const QString path = dir.filePath(file.name);
                if (QFileInfo::exists(path))
                    continue;
                QByteArray bytes;
                switch (file.kind) {
                case UsersFile::Kind::CopyOfAnExport:
                    bytes = finished;
                    break;
                case UsersFile::Kind::LinkToAnExport:
                    break;
                case UsersFile::Kind::OtherProgramsMatFile: {
                    // A header that begins as an export's, or is an export's word for word.
                    const QByteArray tail = *rc::gen::element<QByteArray>("oratory Tools", " Tools 2.1", " (copy)", "");
                    bytes = QByteArray("MATLAB 7.3 MAT-file, Created by: Halvora Lab" + tail).leftJustified(116, ' ')
                            + finished.mid(116);
                    break;
                }
                case UsersFile::Kind::HeaderOnly:
                    bytes = finished.left(128);
                    break;
                case UsersFile::Kind::Notes:
                    bytes = "the user's own notes\n";
                    break;
                case UsersFile::Kind::Empty:
                    break;
                }
                if (file.kind == UsersFile::Kind::LinkToAnExport) {
                    const QString linked = dir.filePath(file.name + QStringLiteral(".mat"));
                    RC_ASSERT(writeFile(linked, finished));
                    RC_ASSERT(::link(QFile::encodeName(linked).constData(), QFile::encodeName(path).constData()) == 0);
                } else {
                    RC_ASSERT(writeFile(path, bytes));
                }
                if (file.readOnly)
                    RC_ASSERT(::chmod(QFile::encodeName(path).constData(), 0444) == 0);
                if (file.setBack) {
                    const struct timespec times[2] = {{std::time(nullptr) - file.setBack, 0},
                                                      {std::time(nullptr) - file.setBack, 0}};
                    RC_ASSERT(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0);
                }
                if (file.hold)
                    held.emplace_back(path, *file.hold);
                kept[file.name] = *stateOf(path);
                if (file.kind == UsersFile::Kind::LinkToAnExport)
                    kept[file.name + QStringLiteral(".mat")] = *stateOf(path);
            }
            const bool ownHeld = killedHere && ownHold;
            if (ownHeld)
                held.emplace_back(dir.filePath(ownLeft), *ownHold);
            HeldByAnotherProcess holder(held);
            RC_ASSERT(held.empty() || holder.isHolding());
            RC_CLASSIFY(held.size() > (ownHeld ? 1 : 0), "a file of the user's held by another program");
            RC_CLASSIFY(ownHeld, "the program's own leftover held by another program");
            RC_CLASSIFY(killedElsewhere, "a leftover in another folder");

            const auto usersFilesAreAsTheyWere = [&] {
                for (const auto &[name, state] : kept)
                    RC_ASSERT(stateOf(dir.filePath(name)) == state);
            };
            const auto leftHere = [&] {
                QStringList left = partialFiles(dir);
                for (const auto &[name, state] : kept)
                    left.removeOne(name);
                return left;
            };

            exportInto(dir.path(), QStringLiteral("next.mat"));
            usersFilesAreAsTheyWere();
            RC_ASSERT(leftHere() == (ownHeld ? QStringList{ownLeft} : QStringList{}));
            RC_ASSERT(notesOf(dir.path()) == (ownHeld ? 1 : 0));

            // Once nobody holds them, the next export takes what is left of its own.
            holder.release();
            exportInto(dir.path(), QStringLiteral("next.mat"));
            usersFilesAreAsTheyWere();
            RC_ASSERT(leftHere().isEmpty());
            RC_ASSERT(notesOf(dir.path()) == 0);

            // Another folder's leftover waits for an export into its own folder.
            if (killedElsewhere) {
                RC_ASSERT(partialFiles(elsewhere) == QStringList{otherLeft});
                RC_ASSERT(notesOf(elsewhere.path()) == 1);
                exportInto(elsewhere.path(), QStringLiteral("other.mat"));
                RC_ASSERT(partialFiles(elsewhere).isEmpty());
                RC_ASSERT(notesOf(elsewhere.path()) == 0);
            }
        });
    }

    // A log's name is a file name of up to 255 bytes; its export "<name>.mat", the
    // partial file beside it and the numbered names after it pass that. Every log
    // exports: under its own name where that fits, else under the name cut at a whole
    // character, and so is the partial file's.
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
                RC_ASSERT(partial.endsWith(QStringLiteral(".part")));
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
