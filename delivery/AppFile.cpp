#include "AppFile.h"

#include "AppBinTools.h"
#include "BinaryFolderProblem.h"
#include "ElfImage.h"
#include "ElfLoading.h"
#include "ErrorHandler.h"
#include "ImportedFile.h"
#include "RegularFileWriter.h"
#include "SemanticVersion.h"
#include "ShownText.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

namespace {

const QString kSuffix = QStringLiteral(".hapbf");
const QString kOrigin = QStringLiteral("Binary list");
constexpr int kMaximumNameSuffix = 9999;
constexpr qint64 kCopyChunk = 64 * 1024;
// A digest is read in pieces of this size, so that a reading called off ends soon. A
// piece stays below the size from which an allocator maps each block of its own: a
// library of thousands of files would otherwise map and unmap a block per file, and
// every unmapping waits for each processor that runs the program's threads, which on
// a busy machine made the listing of 3,000 files take tens of times longer.
constexpr qsizetype kDigestChunk = 64 * 1024;
// An application file is an ELF image behind a header.
constexpr qint64 kMaximumFileSize = ElfImage::kMaximumFileSize + AppFileHeader::kMaximumLength;
// A file name holds at most 255 bytes on the file systems the program runs on; the
// stem of a name leaves room for the largest suffix and the extension.
constexpr qsizetype kMaximumNameBytes = 255;
const qsizetype kMaximumStemBytes = kMaximumNameBytes - QStringLiteral("-9999.hapbf").size();

void postWarning(const QString &title, const QString &message)
{
    ErrorHandler::instance()->addMessage(halvora::ErrorLevel::Warning, AbstractNotification::HalvoraLab, title, message,
                                         kOrigin, QDateTime::currentDateTime());
}

// Copies the rest of `from` into `to`; false when a read or a write fails.
bool copyRest(QIODevice &from, QIODevice &to)
{
    while (!from.atEnd()) {
        const QByteArray chunk = from.read(kCopyChunk);
        if (chunk.isEmpty() || to.write(chunk) != chunk.size())
            return false;
    }
    return true;
}

// The first path of stem + ".hapbf", stem + "-1.hapbf", stem + "-2.hapbf" and so on
// that names no file, with the number used (0 for none); empty when all are taken.
QString freePath(const QString &stem, int *number = nullptr)
{
    QString path = stem + kSuffix;
    int suffix = 0;
    // A link takes its name too, also one that leads nowhere: writing through it would
    // make a file where it leads.
    const auto taken = [](const QString &name) { return QFileInfo::exists(name) || QFileInfo(name).isSymLink(); };
    while (taken(path) && suffix < kMaximumNameSuffix)
        path = stem + QLatin1Char('-') + QString::number(++suffix) + kSuffix;
    if (taken(path)) {
        qWarning() << "No free name for the application file" << stem;
        return QString();
    }
    if (number)
        *number = suffix;
    return path;
}

qsizetype nameBytes(const QString &text)
{
    return QFile::encodeName(text).size();
}

// text cut to at most `bytes` bytes of a file name, between characters.
QString cutToBytes(const QString &text, qsizetype bytes)
{
    QString cut = text.left(bytes); // no character takes less than a byte
    while (!cut.isEmpty() && nameBytes(cut) > bytes)
        cut.chop(cut.size() > 1 && cut.back().isLowSurrogate() ? 2 : 1);
    return cut;
}

// name + "[" + version + "]", both made file-name safe, within the bytes a stem may
// have: a long version is cut first, a long name only as far as it must be. The
// version stays whole in the header and the list.
QString stemOf(const QString &name, const QString &version)
{
    const QString safeName = AppFile::fileNameSafe(name);
    const QString safeVersion = AppFile::fileNameSafe(version);
    const qsizetype brackets = 2;
    if (nameBytes(safeName) + nameBytes(safeVersion) + brackets <= kMaximumStemBytes)
        return safeName + QLatin1Char('[') + safeVersion + QLatin1Char(']');
    const qsizetype nameBudget = std::min(
        nameBytes(safeName), std::max(kMaximumStemBytes / 2, kMaximumStemBytes - brackets - nameBytes(safeVersion)));
    const QString cutName = cutToBytes(safeName, nameBudget);
    return cutName + QLatin1Char('[') + cutToBytes(safeVersion, kMaximumStemBytes - brackets - nameBytes(cutName))
           + QLatin1Char(']');
}

// True when the `size` bytes at offsetA of a equal those at offsetB of b.
bool sameBytes(const QString &a, qint64 offsetA, const QString &b, qint64 offsetB, qint64 size)
{
    QFile first(a);
    QFile second(b);
    if (!first.open(QIODevice::ReadOnly) || !second.open(QIODevice::ReadOnly) || first.size() - offsetA != size
        || second.size() - offsetB != size || !first.seek(offsetA) || !second.seek(offsetB))
        return false;
    for (qint64 left = size; left > 0;) {
        const QByteArray one = first.read(std::min(left, kCopyChunk));
        if (one.isEmpty() || second.read(one.size()) != one)
            return false;
        left -= one.size();
    }
    return true;
}

// A listed name is the import's name, or that name with the number a second build
// of it got.
bool sameName(const QString &listed, const QString &name)
{
    if (listed == name)
        return true;
    if (!listed.startsWith(name + QLatin1Char('-')))
        return false;
    bool number = false;
    listed.mid(name.size() + 1).toInt(&number);
    return number;
}

bool isNoBuildId(const QByteArray &buildId)
{
    return buildId == QByteArray(32, '\0') || buildId == QByteArray(32, '0');
}

// No build ID, however it is kept: empty, NUL bytes only or 32 "0" characters.
bool namesNoBuild(const QByteArray &buildId)
{
    return isNoBuildId(buildId) || buildId.count('\0') == buildId.size();
}

} // namespace

AppFile::AppFile(QObject *parent, const QString &sourceFile, const QString &appVersion, const QString &buildId,
                 const QString &boardType, quint32 flags, const QString &destinationFolder,
                 const qint32 &boardFirmwareNumber, const qint32 &boardTargetTypeIndex, const QByteArray &boardBuildId,
                 bool selected)
    : AppFile(Deferred{}, parent, sourceFile, appVersion, buildId, boardType, flags, destinationFolder,
              boardFirmwareNumber, boardTargetTypeIndex, boardBuildId, selected)
{
    load();
    if (m_importFailed)
        postImportFailed(m_failure);
}

AppFile::AppFile(Deferred, QObject *parent, const QString &sourceFile, const QString &appVersion,
                 const QString &buildId, const QString &boardType, quint32 flags, const QString &destinationFolder,
                 const qint32 &boardFirmwareNumber, const qint32 &boardTargetTypeIndex, const QByteArray &boardBuildId,
                 bool selected)
    : QObject(parent)
    , m_sourceFile(sourceFile)
    , m_destinationFolder(destinationFolder)
    , m_appVersionNumber(appVersion)
    , m_buildId(buildId.toLocal8Bit())
    , m_flags(flags)
    , m_flagsLow(flags & 0xF)
    , m_targetTypeIndex(appTargetTypeIndex(boardType))
    , m_selected(selected)
    , m_boardFirmwareNumber(boardFirmwareNumber)
    , m_boardTargetTypeIndex(boardTargetTypeIndex)
    , m_boardBuildId(boardBuildId)
{
}

bool AppFile::load()
{
    referTo(m_sourceFile);
    const QFileInfo source(m_sourceFile);
    // Not every file system records a birth time.
    m_createDate = source.birthTime().isValid() ? source.birthTime() : source.lastModified();

    if (isElfFile(m_sourceFile)) {
        findSame(m_fileName, 0);
        if (!m_sameAs.isEmpty())
            return false;
        if (!uploadable(0)) {
            m_importFailed = true;
            return false;
        }
        m_valid = importElf(m_destinationFolder);
        m_importFailed = !m_valid;
    } else if (readHeader()) {
        const bool inPlace = m_absolutePath == m_destinationFolder;
        if (m_applicationName.isEmpty())
            m_applicationName = m_fileName.left(m_fileName.lastIndexOf(QLatin1Char('[')));
        if (!inPlace)
            findSame(m_applicationName, m_headerLength);
        if (!m_sameAs.isEmpty())
            return false;
        const QString nameBefore = m_applicationName;
        // A file of the folder is listed whatever it holds; one brought in must upload.
        if (!inPlace && !uploadable(m_headerLength)) {
            m_importFailed = true;
        } else if (!copyInto(m_destinationFolder)) {
            m_importFailed = true;
        } else if (m_headerVersion >= AppFileHeader::kCurrentVersion && m_applicationName == nameBefore) {
            m_valid = true;
        } else {
            // A file of the folder that cannot be brought up to date is listed as it
            // was read; a copy of the program's own must be.
            m_valid = rewriteHeader() || inPlace;
            m_importFailed = !m_valid;
        }
    }
    if (isNoBuildId(m_buildId))
        m_buildId.clear();
    // What is listed is the file as it is now: its digest is kept to be checked when it
    // is uploaded.
    if (m_valid && !keepListedState()) {
        m_valid = false;
        m_readFailure = tr("it could not be read whole");
    }
    return m_valid;
}

bool AppFile::uploadable(qint64 headerLength)
{
    QFile file(m_filePath);
    QString reason;
    if (ImportedFile::open(file, m_filePath, kMaximumFileSize, &reason)) {
        reason = AppBinTools::uploadImageProblem(ImportedFile::read(file, kMaximumFileSize), headerLength);
        file.close();
    }
    if (reason.isEmpty())
        return true;
    qWarning().noquote() << "The binary" << m_filePath
                         << "is not imported: it cannot be uploaded to a board:" << reason;
    m_failure =
        tr("%1 cannot be uploaded to a board: %2.").arg(ShownText::name(QFileInfo(m_filePath).fileName()), reason);
    return false;
}

bool AppFile::keepListedState()
{
    // Stamped before it is read: a file written while it is read no longer matches its
    // stamp, and the next scan reads it again.
    const std::optional<FileStamp> stamp = fileStampOf(m_filePath);
    if (!stamp)
        return false;
    const std::optional<QByteArray> digest = m_digestReader ? m_digestReader(m_filePath) : readDigest(m_filePath);
    if (!digest)
        return false;
    m_digest = *digest;
    m_fileSizeBytes = stamp->size;
    m_listedStamp = stamp;
    return true;
}

std::optional<QByteArray> AppFile::readDigest(const QString &path, const std::atomic_bool *stop)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray chunk(kDigestChunk, Qt::Uninitialized);
    while (!(stop && stop->load())) {
        const qint64 read = file.read(chunk.data(), chunk.size());
        if (read < 0)
            return std::nullopt;
        if (read == 0)
            return hash.result();
        hash.addData(QByteArrayView(chunk.constData(), read));
    }
    return std::nullopt;
}

bool AppFile::isAsListed() const
{
    return m_listedStamp && fileStampOf(m_filePath) == m_listedStamp;
}

QString AppFile::modelName() const
{
    const QString name = m_applicationName.isEmpty() ? m_fileName : m_applicationName;
    return m_appVersionNumber.isEmpty()
               ? ShownText::name(name)
               : tr("%1 (version %2)").arg(ShownText::name(name), ShownText::name(m_appVersionNumber));
}

QString AppFile::fileNameSafe(const QString &text)
{
    static const QString forbidden = QStringLiteral("/\\:*?\"<>|");
    QString safe;
    safe.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        const QChar unit = text.at(i);
        const qsizetype units = unit.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate() ? 2
                                                                                                                 : 1;
        const char32_t c = units == 2 ? QChar::surrogateToUcs4(unit, text.at(i + 1)) : unit.unicode();
        const QChar::Category category = QChar::category(c);
        if (category == QChar::Other_Control || category == QChar::Separator_Line
            || category == QChar::Separator_Paragraph || ShownText::isFormatCharacter(c)
            || (units == 1 && forbidden.contains(unit)))
            safe += QLatin1Char('_');
        else
            safe += QStringView(text).sliced(i, units);
        i += units;
    }
    return safe;
}

QString AppFile::sizeText(qint64 bytes)
{
    const double size = double(bytes);
    if (size / (1 << 30) >= 1)
        return QString::number(qRound64(size / (1 << 30))) + QStringLiteral("GB");
    if (size / (1 << 20) >= 1)
        return QString::number(qRound64(size / (1 << 20))) + QStringLiteral("MB");
    return QString::number(qRound64(size / (1 << 10))) + QStringLiteral("KB");
}

void AppFile::referTo(const QString &path)
{
    const QFileInfo info(path);
    m_file.setFileName(path);
    m_filePath = info.absoluteFilePath();
    m_absolutePath = info.absolutePath();
    m_fileName = info.completeBaseName();
    m_fileSizeBytes = info.size();
}

AppFile::ListedBinary AppFile::asListed() const
{
    return {m_filePath,        m_headerLength,     m_fileSizeBytes - m_headerLength,
            m_applicationName, m_appVersionNumber, m_buildId};
}

void AppFile::findSame(const QString &name, qint64 offset)
{
    // A build ID names a build of its own: the list's build-ID rules decide about it.
    if (!namesNoBuild(m_buildId))
        return;
    const qint64 size = m_fileSizeBytes - offset;
    const QString version = AppFileHeader::storableAppText(m_appVersionNumber);
    for (const ListedBinary &listed : std::as_const(m_listed)) {
        if (listed.imageSize == size && namesNoBuild(listed.buildId) && sameName(listed.name, name)
            && AppFileHeader::storableAppText(listed.version) == version
            && sameBytes(m_filePath, offset, listed.path, listed.imageOffset, size)) {
            m_sameAs = listed.path;
            return;
        }
    }
}

bool AppFile::importElf(const QString &destinationFolder)
{
    if (const std::optional<QString> problem = BinaryFolderProblem::of(destinationFolder)) {
        m_failure = *problem;
        return false;
    }
    const QString stem = destinationFolder + QLatin1Char('/') + stemOf(m_fileName, m_appVersionNumber);
    int suffix = 0;
    const QString destination = freePath(stem, &suffix);
    if (destination.isEmpty()) {
        m_failure = tr("Every free name for it in %1 is taken.")
                        .arg(ShownText::name(QDir::toNativeSeparators(destinationFolder)));
        return false;
    }

    m_baseAppVersionNumber = baseVersionOf(m_appVersionNumber);
    m_createDate = QDateTime::currentDateTime();
    m_applicationName = suffix == 0 ? m_fileName : m_fileName + QLatin1Char('-') + QString::number(suffix);

    QFile source(m_filePath);
    QSaveFile target;
    QString reason;
    if (!source.open(QIODevice::ReadOnly) || !regularfile::openForWriting(target, destination, &reason)
        || target.write(header().toBytes()) != AppFileHeader::kCurrentLength || !copyRest(source, target)
        || !regularfile::commit(target, &reason)) {
        if (reason.isEmpty())
            reason = target.errorString();
        qWarning().noquote() << "The application file" << destination << "could not be written:" << reason;
        m_failure = BinaryFolderProblem::ofWrite(destinationFolder, AppFileHeader::kCurrentLength + source.size(),
                                                 reason);
        return false;
    }
    referTo(destination);
    m_madeFile = true;
    m_headerVersion = AppFileHeader::kCurrentVersion;
    m_headerLength = AppFileHeader::kCurrentLength;
    return true;
}

QString AppFile::baseVersionOf(const QString &version)
{
    // Only a text that is wholly a version has numbers for the board: a free text (a
    // link's, say) keeps its words, never a number found somewhere in them.
    if (!SemanticVersion::read(version))
        return QString();
    static const QRegularExpression numbers(QStringLiteral("^[0-9]+\\.[0-9]+(\\.[0-9]+)?"));
    return numbers.match(version.trimmed()).captured();
}

bool AppFile::readHeader()
{
    if (!m_file.open(QIODevice::ReadOnly)) {
        m_readFailure = m_file.errorString();
        return false;
    }
    QString error;
    const std::optional<AppFileHeader> read = AppFileHeader::read(m_file, &error);
    m_file.close();
    if (!read) {
        qDebug() << "Not an application file:" << m_filePath << error;
        m_readFailure = error;
        return false;
    }
    m_baseAppVersionNumber = read->baseVersion;
    m_firmwareNumber = read->firmwareNumber;
    m_flags = read->flags;
    m_flagsLow = read->flagsLow;
    m_createDate = read->createDate;
    m_buildId = read->buildId;
    m_targetTypeIndex = read->targetTypeIndex;
    m_tags = read->tags;
    m_headerVersion = read->version;
    m_headerLength = read->length;
    const bool namesStored = read->version != 1 && read->version != 2;
    m_appVersionNumber = namesStored ? read->appVersion : read->baseVersion;
    if (namesStored)
        m_applicationName = read->appName;
    return true;
}

bool AppFile::copyInto(const QString &destinationFolder)
{
    if (m_absolutePath == destinationFolder)
        return true;
    if (const std::optional<QString> problem = BinaryFolderProblem::of(destinationFolder)) {
        m_failure = *problem;
        return false;
    }
    const QString version = QLatin1Char('[') + fileNameSafe(m_appVersionNumber) + QLatin1Char(']');
    const QString name = fileNameSafe(m_fileName);
    // Another build of the same name and version goes in beside the listed one, and
    // its row is told apart by the number its name gets, as an imported ELF image's is.
    int suffix = 0;
    const QString target = freePath(destinationFolder + QLatin1Char('/')
                                        + (name.contains(version) ? cutToBytes(name, kMaximumStemBytes)
                                                                  : stemOf(m_fileName, m_appVersionNumber)),
                                    &suffix);
    if (target.isEmpty()) {
        m_failure = tr("Every free name for it in %1 is taken.")
                        .arg(ShownText::name(QDir::toNativeSeparators(destinationFolder)));
        return false;
    }
    // Written beside its place and renamed into it: a failed write (a full disk) leaves
    // nothing under the name, and says the system's cause.
    QFile source(m_filePath);
    QSaveFile copy;
    QString reason;
    if (!source.open(QIODevice::ReadOnly) || !regularfile::openForWriting(copy, target, &reason)
        || !copyRest(source, copy) || !regularfile::commit(copy, &reason)) {
        if (reason.isEmpty())
            reason = copy.isOpen() ? copy.errorString() : source.errorString();
        qWarning().noquote() << "The application file" << m_filePath << "could not be copied to" << target << ":"
                             << reason;
        m_failure = BinaryFolderProblem::ofWrite(destinationFolder, m_fileSizeBytes, reason);
        return false;
    }
    referTo(target);
    m_madeFile = true;
    m_fileName = QFileInfo(target).fileName();
    if (suffix > 0)
        m_applicationName += QLatin1Char('-') + QString::number(suffix);
    return true;
}

AppFileHeader AppFile::header() const
{
    AppFileHeader header;
    header.baseVersion = m_baseAppVersionNumber;
    header.firmwareNumber = m_firmwareNumber;
    header.flags = m_flags;
    header.flagsLow = m_flagsLow;
    header.createDate = m_createDate;
    header.buildId = m_buildId;
    header.targetTypeIndex = m_targetTypeIndex;
    header.tags = m_tags;
    header.appVersion = m_appVersionNumber;
    header.appName = m_applicationName;
    return header;
}

// The new header and the image go to a temporary file that replaces the file only
// when both are written, so a failure leaves the old file as it was, and a header
// shorter than the old one leaves no stale bytes behind the image.
bool AppFile::rewriteHeader()
{
    QFile old(m_filePath);
    QSaveFile target;
    QString reason;
    if (!old.open(QIODevice::ReadOnly) || !old.seek(m_headerLength)
        || !regularfile::openForWriting(target, m_filePath, &reason)
        || target.write(header().toBytes()) != AppFileHeader::kCurrentLength || !copyRest(old, target)
        || !regularfile::commit(target, &reason)) {
        if (reason.isEmpty())
            reason = target.errorString();
        qWarning().noquote() << "The header of" << m_filePath << "could not be rewritten:" << reason;
        m_failure = BinaryFolderProblem::ofWrite(m_absolutePath, QFileInfo(m_filePath).size(), reason);
        return false;
    }
    m_headerVersion = AppFileHeader::kCurrentVersion;
    m_headerLength = AppFileHeader::kCurrentLength;
    m_fileSizeBytes = QFileInfo(m_filePath).size();
    // The program's own change: the file is still the listed build.
    if (!m_digest.isEmpty())
        keepListedState();
    return true;
}

void AppFile::postImportFailed(const QString &cause)
{
    const QString failed = tr("Could not add the binary into the binary list.");
    postWarning(tr("Importing binary failed"), cause.isEmpty() ? failed : failed + QLatin1Char(' ') + cause);
}

QString AppFile::refusedBoard() const
{
    return m_boardName && !m_boardName->isEmpty() ? *m_boardName : tr("connected device");
}

void AppFile::refuseFlashing(const QString &message)
{
    postWarning(tr("Binary flashing failed"), message);
}

bool AppFile::getCanBeFlashed() const
{
    const bool otherBoardKind = quint32(m_targetTypeIndex) > 1 && m_boardTargetTypeIndex != 0
                                && m_boardTargetTypeIndex != m_targetTypeIndex;
    const bool firmwareTooNew = m_firmwareNumber < m_boardFirmwareNumber || m_boardFirmwareNumber == -1;
    return !otherBoardKind && !firmwareTooNew;
}

void AppFile::flashAppFile()
{
    if (!m_valid)
        return;
    if (m_firmwareNumber < m_boardFirmwareNumber || m_boardFirmwareNumber == -1) {
        refuseFlashing(tr("The binary could not be flashed on the %1 due to an incorrect firmware. "
                          "Update the device and try again.")
                           .arg(refusedBoard()));
        return;
    }
    if (quint32(m_targetTypeIndex) > 1 && m_boardTargetTypeIndex != 0 && m_boardTargetTypeIndex != m_targetTypeIndex) {
        refuseFlashing(tr("The binary could not be flashed on the %1 due to an incompatibility problem. The "
                          "current binary is compiled for a %2 where a %3 is connected. Connect the correct device "
                          "and try again.")
                           .arg(refusedBoard(), getDeviceType(), appTargetTypeDisplayName(m_boardTargetTypeIndex)));
        return;
    }
    // The bytes are read once: those checked are those uploaded.
    QFile file;
    QString reason;
    if (!QFileInfo::exists(m_filePath)) {
        refuseFlashing(tr("%1 was not flashed: its file is gone.").arg(modelName()));
        emit RequestDelete(this);
        return;
    }
    if (!ImportedFile::open(file, m_filePath, kMaximumFileSize, &reason)) {
        refuseFlashing(tr("%1 was not flashed: %2").arg(modelName(), reason));
        emit ChangedSinceListed(this);
        return;
    }
    // Bounded: a file that grew past the bound since it was opened reads differently anyway.
    const QByteArray bytes = ImportedFile::read(file, kMaximumFileSize);
    file.close();
    if (QCryptographicHash::hash(bytes, QCryptographicHash::Sha256) != m_digest) {
        qWarning() << "The application file" << m_filePath << "changed after it was listed";
        refuseFlashing(tr("%1 was not flashed: its file changed after it was listed. It is listed again as it is "
                          "now; check it and upload it again.")
                           .arg(modelName()));
        emit ChangedSinceListed(this);
        return;
    }
    m_uploading = true;
    AppBinTools tools;
    QString imageProblem;
    const QSharedPointer<QBuffer> image = tools.prepareBinary(bytes, m_baseAppVersionNumber, m_flags,
                                                              qint32(m_headerLength), &imageProblem);
    if (!image) {
        // Nothing will report on this upload, so it ends here, and the user learns why.
        m_uploading = false;
        refuseFlashing(tr("The ELF image of the binary could not be loaded.")
                       + (imageProblem.isEmpty() ? QString() : QLatin1Char(' ') + tr("Reason: %1.").arg(imageProblem)));
        return;
    }
    emit FlashAppBinSignal(this, image);
}

void AppFile::deleteAppFile()
{
    deleteWithoutNotify();
    emit RequestDelete(this);
}

void AppFile::deleteWithoutNotify()
{
    if (!QFile::moveToTrash(m_filePath))
        qWarning() << "The application file" << m_filePath << "could not be moved to the trash";
}

void AppFile::removeImportedFile()
{
    if (!m_madeFile)
        return;
    if (!QFile::remove(m_filePath))
        qWarning() << "The refused application file" << m_filePath << "could not be removed";
    m_madeFile = false;
}

void AppFile::deleteAppFromList()
{
    emit RequestDelete(this);
}

void AppFile::setFileName(const QString &newFileName)
{
    const qsizetype slash = m_filePath.lastIndexOf(QLatin1Char('/'));
    qsizetype dot = m_filePath.lastIndexOf(QLatin1Char('.'));
    if (dot < slash)
        dot = m_filePath.size();
    const QString newPath = m_filePath.left(slash + 1) + newFileName + m_filePath.mid(dot);
    // The new name names a file in the same folder, never a path elsewhere.
    const bool plainName = !newFileName.isEmpty() && newFileName != QLatin1String("..")
                           && newFileName != QLatin1String(".") && !newFileName.contains(QLatin1Char('/'))
                           && !newFileName.contains(QChar(0));
    // A rename moves the file's change time: the program's own keeps the listed build.
    const bool asListed = isAsListed();
    if (!plainName || !QFile::rename(m_filePath, newPath)) {
        postWarning(tr("Binary renaming failed"), tr("Renaming binary file failed. Try again with a different name."));
        return;
    }
    if (asListed)
        m_listedStamp = fileStampOf(newPath);
    m_file.setFileName(newPath);
    m_filePath = newPath;
    m_fileName = QFileInfo(newPath).completeBaseName();
    emit FileNameChanged(m_fileName);
}

void AppFile::setTag(int index, const QString &newTag)
{
    m_tags[std::size_t(index)] = AppFileHeader::storableTag(newTag);
    if (m_valid)
        rewriteHeader();
    emitTagChanged(index);
}

void AppFile::emitTagChanged(int index)
{
    const QString &tag = m_tags[std::size_t(index)];
    switch (index) {
    case 0:
        emit tag1Changed(tag);
        break;
    case 1:
        emit tag2Changed(tag);
        break;
    case 2:
        emit tag3Changed(tag);
        break;
    default:
        emit tag4Changed(tag);
        break;
    }
}

void AppFile::setSelected(bool state)
{
    if (state == m_selected)
        return;
    m_selected = state;
    emit selectedChanged(state);
}

void AppFile::uploadProgressUpdated(float progress)
{
    if (!m_uploading) {
        m_updateProgress = 0;
        return;
    }
    m_updateProgress = progress;
    emit UploadProgressChanged(progress);
    // Every byte is sent at 1, but only the board's answer ends the upload.
}

void AppFile::uploadStateUpdated(SoftwareUpdate::UpdateState state)
{
    switch (state) {
    case SoftwareUpdate::UpdateFinished:
        m_updateProgress = 1;
        break;
    case SoftwareUpdate::TimedOut:
    case SoftwareUpdate::UpdateError:
    case SoftwareUpdate::AppStillRunning: // the board refused: the upload is over as well
        m_updateProgress = 0;
        break;
    default:
        return;
    }
    emit UploadProgressChanged(m_updateProgress);
    m_uploading = false;
    if (state == SoftwareUpdate::UpdateFinished)
        emit uploadFinished();
}

void AppFile::connectedDeviceUpdated()
{
    emit CanBeFlashedChanged(getCanBeFlashed());
    const bool onBoard = !m_boardBuildId.isEmpty() && !m_buildId.isEmpty() && m_buildId.contains(m_boardBuildId);
    if (onBoard != m_appIsOnZelto) {
        m_appIsOnZelto = onBoard;
        emit IsOnZeltoChanged(onBoard);
    }
}
