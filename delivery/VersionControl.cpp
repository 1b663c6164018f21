#include "VersionControl.h"

#include "ApplicationFolders.h"
#include "DigestChecks.h"
#include "DownloadManager.h"
#include "DownloadStorage.h"
#include "RegularFile.h"
#include "RegularFileWriter.h"
#include "VersionInfoCipher.h"

#include <QDebug>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace {

// A stored or downloaded list, as far as it could be read.
struct ReadList
{
    bool readable = false;
    int format = 0;
    VersionTables tables;
};

bool holdsControlCharacter(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
}

// What makes a list contradict itself, or an empty text: a latest version missing from
// its own table would read as "up to date", and a version holding a control character
// (a NUL) is no version a board or a file could have.
QString contradiction(const VersionTables &tables)
{
    for (const DeviceEntry &device : tables.devices) {
        if (!device.latestVersion.isEmpty() && !device.versions.contains(device.latestVersion))
            return QStringLiteral("the latest version of %1 is not among its versions").arg(device.name);
        if (holdsControlCharacter(device.latestVersion))
            return QStringLiteral("a version of %1 holds a control character").arg(device.name);
        for (auto version = device.versions.cbegin(); version != device.versions.cend(); ++version) {
            if (holdsControlCharacter(version.key())
                || std::any_of(version->cbegin(), version->cend(), holdsControlCharacter))
                return QStringLiteral("a version of %1 holds a control character").arg(device.name);
        }
    }
    for (const ComponentEntry &component : tables.components) {
        // The application's own entry lists no files: only a table that lists some must
        // list the latest.
        if (!component.versions.isEmpty() && !component.latestVersion.isEmpty()
            && !component.versions.contains(component.latestVersion))
            return QStringLiteral("the latest version of %1 is not among its versions").arg(component.name);
        const QStringList versions = component.versions.keys();
        if (holdsControlCharacter(component.latestVersion)
            || std::any_of(versions.cbegin(), versions.cend(), holdsControlCharacter))
            return QStringLiteral("a version of %1 holds a control character").arg(component.name);
    }
    return {};
}

// The file's bytes checked and read: the digest appended to the ciphertext, the
// decryption, the JSON document, its format and, in the one format read, that it does
// not contradict itself. Each failure is logged.
ReadList readList(const QByteArray &content)
{
    ReadList list;
    // A digest alone holds no list.
    if (content.size() <= kSha256Size
        || verifySha256(content.right(kSha256Size), content.left(content.size() - kSha256Size)) != 0) {
        qDebug() << "Could not load block info";
        return list;
    }
    const QByteArray plaintext = VersionInfoCipher::decrypt(content.left(content.size() - kSha256Size));
    if (plaintext.isNull()) {
        qDebug() << "Could not decrypt the version information";
        return list;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(plaintext, &parseError);
    if (!document.isObject() || document.object().isEmpty()) {
        qDebug() << "The version information is no JSON document:" << parseError.errorString();
        return list;
    }
    const QJsonObject root = document.object();
    list.format = root.value(QLatin1String("Version")).toInt();
    if (list.format != VersionControl::kDocumentFormat) {
        qDebug() << "The version information has an unknown format:" << list.format;
        list.readable = true;
        return list;
    }
    list.tables = VersionTables::fromJson(root);
    if (const QString wrong = contradiction(list.tables); !wrong.isEmpty()) {
        qWarning().noquote() << "The version list is wrong:" << wrong;
        return list;
    }
    list.readable = true;
    return list;
}

} // namespace

VersionControl::VersionControl(QObject *parent)
    : QObject(parent)
    , m_versionFolder(ApplicationFolders::instance().subFolder(ApplicationFolders::AppDataFolder, "Version"))
{
    connect(&m_downloadWatcher, &QFutureWatcher<DownloadResult>::finished, this, &VersionControl::handleDownloadsReady);
    connect(&m_downloadWatcher, &QFutureWatcher<DownloadResult>::resultReadyAt, this,
            &VersionControl::handleDownloadError);
}

VersionControl *VersionControl::instance()
{
    // Deliberately never destroyed: other threads may query it until the process ends.
    static VersionControl *const versionControl = new VersionControl();
    return versionControl;
}

QString VersionControl::versionFilePath() const
{
    return m_versionFolder ? m_versionFolder->filePath(QString::fromLatin1(kFileName)) : QString();
}

QString VersionControl::downloadFilePath() const
{
    return versionFilePath() + QStringLiteral(".download");
}

int VersionControl::setApplicationVersion(SemanticVersion version)
{
    // Kept also without a folder: a later refresh compares the published version with it.
    m_runningVersion = version;
    if (!m_versionFolder)
        return -1;
    return refresh();
}

int VersionControl::refresh()
{
    if (m_pendingDownloads != 0)
        return -1;
    // The folder may have become available since start-up.
    if (!m_versionFolder)
        m_versionFolder = ApplicationFolders::instance().subFolder(ApplicationFolders::AppDataFolder, "Version");
    if (!m_versionFolder) {
        qWarning() << "No folder for the version information; it is not downloaded";
        return -1;
    }
    ++m_pendingDownloads;
    // Only what this download brings is checked afterwards.
    QFile::remove(downloadFilePath());
    m_downloadWatcher.setFuture(DownloadManager::instance()->downloadToFile(
        DownloadStorage::fileUrl(QString::fromLatin1(kFileName)), downloadFilePath(), kMaximumFileSize));
    emit fetchingChanged();
    return 0;
}

void VersionControl::handleDownloadError(int index)
{
    const DownloadResult result = m_downloadWatcher.resultAt(index);
    if (!result.success)
        qDebug() << result.pathOrError;
}

// A failed download still leads to a load: the file of an earlier download is still
// there, whole, and may be all there is without network.
void VersionControl::handleDownloadsReady()
{
    if (--m_pendingDownloads != 0)
        return;
    takeDownloadedList();
    loadVersionInfo();
    emit fetchingChanged();
}

// The downloaded list lies beside the stored one and takes its place only when it is a
// list this program reads whole; else the stored list stays as it was.
void VersionControl::takeDownloadedList()
{
    const QString downloaded = downloadFilePath();
    const regularfile::Content read = regularfile::read(downloaded, kMaximumFileSize);
    QFile::remove(downloaded);
    if (read.missing)
        return;
    if (!read.error.isEmpty()) {
        qWarning().noquote() << "Leaving out the downloaded version information:" << read.error;
        return;
    }
    const ReadList list = readList(read.bytes);
    if (!list.readable || list.format != kDocumentFormat) {
        qWarning() << "The downloaded version list did not pass its check: the one stored before is kept";
        return;
    }
    if (QString reason; !regularfile::write(versionFilePath(), read.bytes, &reason))
        qWarning().noquote() << "The downloaded version list cannot be stored:" << reason;
}

int VersionControl::loadVersionInfo()
{
    ReadList list;
    if (m_versionFolder) {
        const regularfile::Content read = regularfile::read(versionFilePath(), kMaximumFileSize);
        if (!read.error.isEmpty())
            qWarning().noquote() << "Leaving out the version information:" << read.error;
        list = readList(read.bytes);
    } else {
        qDebug() << "Could not load block info";
    }
    if (!list.readable) {
        emit VersionControlUpdated();
        return -1;
    }
    if (list.format == kDocumentFormat) {
        QWriteLocker lock(&m_tablesLock);
        m_tables = std::move(list.tables);
    }
    checkForApplicationUpdate();
    emit VersionControlUpdated();
    return list.format == kDocumentFormat ? 0 : -1;
}

void VersionControl::checkForApplicationUpdate()
{
    const SemanticVersion latest =
        SemanticVersion::parse(latestComponentVersion(QString::fromLatin1(kApplicationComponent)));
    if (SemanticVersion::compare(m_runningVersion, latest)) {
        m_updateAvailable = true;
        emit halvoraUpdateAvailable();
    }
}

bool VersionControl::getHalvoraUpdateStatus() const
{
    return m_updateAvailable;
}

QString VersionControl::latestDeviceVersion(const QString &device) const
{
    QReadLocker lock(&m_tablesLock);
    return m_tables.devices.value(device).latestVersion;
}

QMap<QString, QString> VersionControl::deviceComponentVersions(const QString &device,
                                                               const QString &deviceVersion) const
{
    QReadLocker lock(&m_tablesLock);
    return m_tables.devices.value(device).versions.value(deviceVersion);
}

QString VersionControl::deviceVersionFromComponents(const QString &device,
                                                    const QMap<QString, QString> &componentVersions) const
{
    QReadLocker lock(&m_tablesLock);
    const auto entry = m_tables.devices.constFind(device);
    if (entry == m_tables.devices.cend())
        return {};
    for (auto version = entry->versions.cbegin(); version != entry->versions.cend(); ++version) {
        bool matches = true;
        for (auto listed = version->cbegin(); listed != version->cend() && matches; ++listed) {
            const auto given = componentVersions.constFind(listed.key());
            matches = given != componentVersions.cend() && *given == listed.value();
        }
        if (matches)
            return version.key();
    }
    return {};
}

QString VersionControl::latestComponentVersion(const QString &component) const
{
    QReadLocker lock(&m_tablesLock);
    return m_tables.components.value(component).latestVersion;
}

ComponentFile VersionControl::componentFile(const QString &component, const QString &version) const
{
    QReadLocker lock(&m_tablesLock);
    return m_tables.components.value(component).versions.value(version);
}
