/*
 * Writes, rewrites, removes and reads back the note an export keeps of a partial file. The
 * constructor records the folder's device and inode. It writes the note under a random ".new"
 * name, locks it through fileholders and only then renames it to ".record" without replacing
 * anything, so a note under its final name is already whole and held. identify() adds the made
 * file's identity by rewriting the held note in place, and the destructor unlinks and closes it.
 * parse() accepts a text only in the exact form format() writes.
 */
#include "PartialFileRecord.h"

#include "ApplicationFolders.h"
#include "FileHolders.h"

#include <QFile>
#include <QList>
#include <QLoggingCategory>
#include <QRandomGenerator>

#include <cerrno>
#include <type_traits>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcPartialFileRecord, "Logs.PartialFileRecord")

namespace {

const QByteArray kFirstLine = QByteArrayLiteral("a partial file of an export");
const QByteArray kRecordEnd = QByteArrayLiteral(".record");
const QByteArray kUnfinishedEnd = QByteArrayLiteral(".new");
// An id is a random 64-bit number in lowercase base 16, padded on the left with zeros to 16
// digits.
constexpr qsizetype kIdDigits = 16;

bool isNamed(const QByteArray &name, const QByteArray &end)
{
    // A name is exactly the 16 id digits plus the ending, so a ".record" name is 23 bytes, and
    // only lowercase hex digits pass, as generated.
    if (name.size() != kIdDigits + end.size() || !name.endsWith(end))
        return false;
    for (qsizetype i = 0; i < kIdDigits; ++i) {
        const char c = name.at(i);
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

// The numbers of a line "<key> <n> <n> ...", exactly `count` of them, each written as
// format() writes it.
template<typename Number>
std::optional<QList<Number>> numbers(const QByteArray &line, const QByteArray &key, qsizetype count)
{
    // Splitting on single spaces means a doubled or trailing space yields an empty word, which
    // then fails the count or the number check.
    const QList<QByteArray> words = line.split(' ');
    if (words.size() != count + 1 || words.first() != key)
        return std::nullopt;
    QList<Number> values;
    for (qsizetype i = 1; i < words.size(); ++i) {
        bool ok = false;
        const Number value = std::is_signed_v<Number> ? Number(words.at(i).toLongLong(&ok))
                                                      : Number(words.at(i).toULongLong(&ok));
        // Writing the value back and comparing rejects forms such as "007" or "+5" that parse to a
        // number but that format() never writes.
        if (!ok || QByteArray::number(value) != words.at(i))
            return std::nullopt;
        values << value;
    }
    return values;
}

} // namespace

PartialFileRecord::PartialFileRecord(const QString &recordFolder, int folder, const QByteArray &name)
    : m_recordFolder(recordFolder)
{
    struct stat status = {};
    // Without a record folder or a readable folder, no note is written and isKept() stays false.
    if (recordFolder.isEmpty() || ::fstat(folder, &status) != 0)
        return;
    m_content.folderDevice = status.st_dev;
    m_content.folderInode = status.st_ino;
    m_content.name = name;
    const QByteArray text = format(m_content);
    const QByteArray recordFolderName = QFile::encodeName(recordFolder);
    // Written under a name a cleaner leaves to a live writer, locked, then put in place:
    // a note in place is whole and held from the start.
    for (int attempt = 0; attempt < 16 && m_descriptor < 0; ++attempt) {
        // Up to 16 random ids are tried. Only a clash with an existing name (EEXIST) moves on to
        // another id; any other open failure ends the attempts at once.
        const QByteArray id =
            QByteArray::number(QRandomGenerator::system()->generate64(), 16).rightJustified(kIdDigits, '0');
        const QByteArray unfinished = recordFolderName + '/' + id + kUnfinishedEnd;
        const int descriptor = ::open(unfinished.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (descriptor < 0) {
            if (errno == EEXIST)
                continue;
            break;
        }
        const QByteArray placed = recordFolderName + '/' + id + kRecordEnd;
        // The lock is taken before the text is written. RENAME_NOREPLACE never overwrites an
        // existing note.
        if (fileholders::holdForWriter(descriptor) == 0
            && ::write(descriptor, text.constData(), size_t(text.size())) == text.size()
            && ::renameat2(AT_FDCWD, unfinished.constData(), AT_FDCWD, placed.constData(), RENAME_NOREPLACE) == 0) {
            // The descriptor stays open, so the lock lasts exactly as long as this object.
            m_descriptor = descriptor;
            m_recordName = id + kRecordEnd;
            break;
        }
        // A cleaner may have taken it before it was locked: another name is tried.
        ::unlink(unfinished.constData());
        ::close(descriptor);
    }
    if (m_descriptor < 0)
        qCWarning(lcPartialFileRecord) << "Could not note the partial file" << QFile::decodeName(name) << "in"
                                       << recordFolder
                                       << "- should the export be stopped midway, the file stays behind";
}

PartialFileRecord::~PartialFileRecord()
{
    // The note is unlinked before its descriptor is closed, so it never exists in place without
    // being held.
    if (m_descriptor < 0)
        return;
    ::unlink(QFile::encodeName(m_recordFolder + QLatin1Char('/') + QFile::decodeName(m_recordName)).constData());
    ::close(m_descriptor);
}

bool PartialFileRecord::identify(int descriptor)
{
    if (m_descriptor < 0)
        return false;
    // The identity is stored even when the rewrite fails; false then reports that the note on disk
    // lacks it.
    m_content.file = identityOf(descriptor);
    return m_content.file && rewrite(format(m_content));
}

bool PartialFileRecord::rewrite(const QByteArray &text)
{
    // Nobody reads a note while its writer holds it.
    return ::ftruncate(m_descriptor, 0) == 0
           && ::pwrite(m_descriptor, text.constData(), size_t(text.size()), 0) == text.size();
}

QString PartialFileRecord::standardFolder()
{
    const std::optional<QDir> folder = ApplicationFolders::instance().subFolder(ApplicationFolders::AppDataFolder,
                                                                                "PartialExports");
    return folder ? folder->absolutePath() : QString();
}

std::optional<PartialFileRecord::Identity> PartialFileRecord::identityOf(int descriptor)
{
    struct statx status = {};
    // An empty path with AT_EMPTY_PATH reads the open descriptor itself. The birth time is kept
    // only when the returned mask reports it.
    if (::statx(descriptor, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &status) != 0)
        return std::nullopt;
    Identity identity;
    identity.device = ::makedev(status.stx_dev_major, status.stx_dev_minor);
    identity.inode = status.stx_ino;
    identity.mode = status.stx_mode;
    if (status.stx_mask & STATX_BTIME)
        identity.bornNs = qint64(status.stx_btime.tv_sec) * 1'000'000'000 + status.stx_btime.tv_nsec;
    return identity;
}

QByteArray PartialFileRecord::format(const Content &content)
{
    QByteArray text = kFirstLine + '\n';
    text += "folder " + QByteArray::number(content.folderDevice) + ' ' + QByteArray::number(content.folderInode) + '\n';
    // The name goes in hex so that any bytes fit on one space-free line, e.g. "out.mat" becomes
    // "6f75742e6d6174".
    text += "name " + content.name.toHex() + '\n';
    if (content.file) {
        const Identity &file = *content.file;
        text += "file " + QByteArray::number(file.device) + ' ' + QByteArray::number(file.inode) + ' '
                + QByteArray::number(file.mode) + '\n';
        if (file.bornNs)
            text += "born " + QByteArray::number(*file.bornNs) + '\n';
    }
    return text;
}

std::optional<PartialFileRecord::Content> PartialFileRecord::parse(const QByteArray &text)
{
    // A note must end with a newline, so a text cut short is refused.
    if (text.size() > MaximumSize || !text.endsWith('\n'))
        return std::nullopt;
    const QList<QByteArray> lines = text.chopped(1).split('\n');
    // Three lines mean no file yet, four add the file, five add its birth time.
    if (lines.size() < 3 || lines.size() > 5 || lines.at(0) != kFirstLine)
        return std::nullopt;
    const auto folder = numbers<quint64>(lines.at(1), "folder", 2);
    if (!folder || !lines.at(2).startsWith("name "))
        return std::nullopt;
    Content content;
    content.folderDevice = folder->at(0);
    content.folderInode = folder->at(1);
    const QByteArray hex = lines.at(2).mid(5);
    content.name = QByteArray::fromHex(hex);
    // The hex must round-trip exactly (lowercase, even length). The name must be a single
    // non-empty path component.
    if (content.name.isEmpty() || content.name.toHex() != hex || content.name.contains('/')
        || content.name.contains('\0') || content.name == "." || content.name == "..")
        return std::nullopt;
    if (lines.size() >= 4) {
        const auto file = numbers<quint64>(lines.at(3), "file", 3);
        if (!file)
            return std::nullopt;
        // The mode is stored in 32 bits, so a larger value is refused rather than cut.
        if (file->at(2) > 0xffffffffU)
            return std::nullopt;
        Identity identity{file->at(0), file->at(1), quint32(file->at(2)), std::nullopt};
        if (lines.size() == 5) {
            const auto born = numbers<qint64>(lines.at(4), "born", 1);
            if (!born)
                return std::nullopt;
            identity.bornNs = born->at(0);
        }
        content.file = identity;
    }
    return content;
}

bool PartialFileRecord::isRecordName(const QByteArray &name)
{
    return isNamed(name, kRecordEnd);
}

bool PartialFileRecord::isUnfinishedRecordName(const QByteArray &name)
{
    return isNamed(name, kUnfinishedEnd);
}
