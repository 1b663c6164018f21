/*
 * Keeps, for a board's folder, a JSON file that maps each downloaded log's file name to its size
 * and, when its header can be read, its identity. load reads that file into memory. match builds
 * the record of whatever file now stands under the name and compares it to the stored one as a
 * whole. record and keepOnly change the map and write it back through save, which removes the file
 * once no records remain.
 */
#include "DownloadedCopies.h"

#include "OstDeviceLogEntry.h"
#include "RegularFile.h"
#include "RegularFileWriter.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QSet>

Q_LOGGING_CATEGORY(lcDownloadedCopies, "Logs.DownloadedCopies")

const QString DownloadedCopies::FileName = QStringLiteral(".downloadedCopies.json");

namespace {

// A few hundred bytes a log: room for far more logs than a board holds.
constexpr qint64 RecordsFileLimit = 16 * 1024 * 1024;

QJsonObject recordOf(const QString &logPath)
{
    // Without a readable header the record holds only the size, so two headerless files of equal
    // size match as Same.
    const std::optional<OstDeviceLogEntry::HeaderIdentity> header = OstDeviceLogEntry::identityOf(logPath);
    QJsonObject record{{QStringLiteral("size"), double(QFileInfo(logPath).size())}};
    if (header) {
        record.insert(QStringLiteral("serial"), header->serial);
        record.insert(QStringLiteral("log"), header->logFileName);
        record.insert(QStringLiteral("counter"), header->logCounter);
        record.insert(QStringLiteral("created"), header->createDate.toString(Qt::ISODateWithMs));
    }
    return record;
}

} // namespace

void DownloadedCopies::load(const QString &folderPath)
{
    // With no folder, m_path stays empty and save writes nothing.
    m_path = folderPath.isEmpty() ? QString() : QDir(folderPath).filePath(FileName);
    m_records = {};
    if (m_path.isEmpty())
        return;
    const regularfile::Content content = regularfile::read(m_path, RecordsFileLimit);
    // A missing file means nothing has been downloaded yet and is not warned about.
    if (!content.error.isEmpty() && !content.missing)
        qCWarning(lcDownloadedCopies).noquote() << "The records of downloaded logs are not read:" << content.error;
    // Bytes that are unreadable or not a JSON object give an empty object, that is, no records.
    m_records = QJsonDocument::fromJson(content.bytes).object();
}

DownloadedCopies::Match DownloadedCopies::match(const QString &logPath) const
{
    // Records are keyed by file name only, so the folder part of logPath plays no part.
    const QJsonValue recorded = m_records.value(QFileInfo(logPath).fileName());
    if (!recorded.isObject())
        return Match::Unrecorded;
    // Any field that differs, such as a size that has grown since the download, gives Other.
    return recorded.toObject() == recordOf(logPath) ? Match::Same : Match::Other;
}

void DownloadedCopies::record(const QString &logPath)
{
    // Replaces any earlier record under the same name.
    m_records.insert(QFileInfo(logPath).fileName(), recordOf(logPath));
    save();
}

void DownloadedCopies::keepOnly(const QStringList &fileNames)
{
    bool changed = false;
    const QSet<QString> present(fileNames.cbegin(), fileNames.cend());
    // keys() returns a copy of the names, so removing from m_records inside the loop does not
    // disturb it.
    for (const QString &name : m_records.keys()) {
        if (!present.contains(name)) {
            m_records.remove(name);
            changed = true;
        }
    }
    if (changed)
        save();
}

void DownloadedCopies::save()
{
    if (m_path.isEmpty())
        return;
    QString reason;
    // With no records left the file is deleted rather than written as an empty object; a file that
    // is already absent counts as written, and reason then stays empty.
    const bool written = m_records.isEmpty()
                             ? (!QFileInfo(m_path).isFile() || QFile::remove(m_path))
                             : regularfile::write(m_path, QJsonDocument(m_records).toJson(QJsonDocument::Compact),
                                                  &reason);
    if (!written)
        qCWarning(lcDownloadedCopies).noquote() << "The records of downloaded logs are not kept:" << reason;
}
