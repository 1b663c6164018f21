#include "DownloadManager.h"

#include "RegularFileWriter.h"
#include "StorageErrorDocument.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPromise>
#include <QSaveFile>

#include <algorithm>
#include <array>
#include <limits>

namespace {

constexpr qint64 kChunkSize = 4096;
// What the network layer may hold of a body before the window's thread reads it; beyond
// that it reads no more from the connection, and the sender waits.
constexpr qint64 kReadBufferSize = 256 * 1024;
// Enough to hold the storage's error document; the rest of an error body is dropped.
constexpr qsizetype kErrorBodyLimit = 4096;

bool hasErrorStatus(const QNetworkReply *reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() >= 400;
}

bool writeAll(QIODevice &output, const char *data, qint64 size)
{
    while (size > 0) {
        const qint64 written = output.write(data, size);
        if (written < 0)
            return false;
        data += written;
        size -= written;
    }
    return true;
}

} // namespace

struct DownloadManager::PendingDownload
{
    QPromise<DownloadResult> promise;
    std::unique_ptr<QSaveFile> output;
    QString filePath;
    qint64 maximumSize = 0;
    qint64 received = 0;
    // Set when the body is refused for what it is rather than for the disk.
    QString refusal;
    // Only the first chunk of a download can be the storage's error document.
    bool firstChunkChecked = false;
    // The body of a reply with an error status, kept only to read the storage's code.
    QByteArray errorBody;
    bool errorBodyChecked = false;
    bool failed = false;
    // The progress range and the last value reported through the future.
    int progressMaximum = -1;
    int progressReported = -1;
    // The bytes arrived so far, and at the start of the stretch their rate is checked over.
    qint64 arrived = 0;
    qint64 arrivedAtStretchStart = 0;
    QElapsedTimer stretch;
    // Tells of the caller's cancelling.
    QFutureWatcher<DownloadResult> cancelWatch;
};

DownloadManager::DownloadManager(QObject *parent)
    : QObject(parent)
    , m_networkManager(new QNetworkAccessManager(this))
    , m_rateCheck(new QTimer(this))
{
    setTransferTimeout(kDefaultTransferTimeout);
    connect(m_rateCheck, &QTimer::timeout, this, &DownloadManager::checkRates);
}

DownloadManager::~DownloadManager() = default;

DownloadManager *DownloadManager::instance()
{
    // Deliberately never destroyed: downloads may still be under way at exit.
    static DownloadManager *const manager = new DownloadManager();
    return manager;
}

void DownloadManager::setTransferTimeout(std::chrono::milliseconds timeout)
{
    m_transferTimeout = timeout;
    m_networkManager->setTransferTimeout(int(timeout.count()));
    // A stretch is checked within a tenth of its length after it has passed.
    m_rateCheck->setInterval(std::max<std::chrono::milliseconds>(timeout / 10, std::chrono::milliseconds(10)));
}

void DownloadManager::checkRates()
{
    const qint64 stretchMs = m_transferTimeout.count();
    QList<const QObject *> tooSlow;
    for (const auto &[reply, download] : m_pending) {
        if (download->failed || download->stretch.elapsed() < stretchMs)
            continue;
        if ((download->arrived - download->arrivedAtStretchStart) * 1000 < kMinimumRate * stretchMs) {
            tooSlow.append(reply);
        } else {
            download->arrivedAtStretchStart = download->arrived;
            download->stretch.start();
        }
    }
    // Each abort finishes its download, which leaves the table.
    for (const QObject *key : tooSlow) {
        auto *reply = qobject_cast<QNetworkReply *>(const_cast<QObject *>(key));
        PendingDownload *download = pendingFor(reply);
        if (!download || download->failed)
            continue;
        download->refusal = tr("The storage sends too slowly: less than %1 KB/s over %2 s")
                                .arg(kMinimumRate / 1024)
                                .arg(QLocale::c().toString(double(stretchMs) / 1000.0, 'g', 3));
        failWriting(*download, reply);
    }
    if (m_pending.empty())
        m_rateCheck->stop();
}

void DownloadManager::abortCancelled(const QObject *key)
{
    auto *reply = qobject_cast<QNetworkReply *>(const_cast<QObject *>(key));
    PendingDownload *download = pendingFor(reply);
    if (!download || download->failed)
        return;
    qInfo().noquote() << "Download of" << reply->url().toString() << "cancelled";
    download->failed = true;
    reply->abort();
}

QFuture<DownloadResult> DownloadManager::downloadToFile(const QUrl &url, const QString &filePath, qint64 maximumSize)
{
    auto download = std::make_unique<PendingDownload>();
    download->filePath = filePath;
    download->maximumSize = maximumSize;
    download->promise.start();
    QFuture<DownloadResult> future = download->promise.future();

    // Only over a regular file, a link to one or nothing: never through a link to a
    // device or into a named pipe.
    download->output = std::make_unique<QSaveFile>();
    if (QString reason; !regularfile::openForWriting(*download->output, filePath, &reason)) {
        qWarning().noquote() << "Not downloading" << url.toString() << "-" << reason;
        download->promise.addResult(DownloadResult{tr("Could not open output file"), {}, false});
        download->promise.finish();
        return future;
    }

    QNetworkReply *reply = m_networkManager->get(QNetworkRequest(url));
    reply->setReadBufferSize(kReadBufferSize);
    connect(reply, &QNetworkReply::finished, this, &DownloadManager::onRequestFinished);
    connect(reply, &QNetworkReply::downloadProgress, this, &DownloadManager::onRequestProgress);
    connect(reply, &QNetworkReply::errorOccurred, this, &DownloadManager::onRequestError);
    connect(reply, &QNetworkReply::readyRead, this, &DownloadManager::onRequestReadyRead);
    connect(reply, &QNetworkReply::metaDataChanged, this, &DownloadManager::onRequestMetaData);
    download->stretch.start();
    connect(&download->cancelWatch, &QFutureWatcher<DownloadResult>::canceled, this,
            [this, reply] { abortCancelled(reply); });
    download->cancelWatch.setFuture(future);
    m_pending.emplace(reply, std::move(download));
    if (!m_rateCheck->isActive())
        m_rateCheck->start();
    return future;
}

DownloadManager::PendingDownload *DownloadManager::pendingFor(QObject *reply) const
{
    const auto it = m_pending.find(reply);
    return it == m_pending.end() ? nullptr : it->second.get();
}

void DownloadManager::onRequestReadyRead()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    PendingDownload *download = pendingFor(reply);
    if (!download)
        return;
    if (download->failed) {
        reply->skip(reply->bytesAvailable());
        return;
    }
    if (!writeReplyData(*download, reply))
        failWriting(*download, reply);
}

// A body announced beyond the bound is refused before any of it is read.
void DownloadManager::onRequestMetaData()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    PendingDownload *download = pendingFor(reply);
    if (!download || download->failed || hasErrorStatus(reply))
        return;
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > download->maximumSize) {
        download->refusal = tooLarge(download->maximumSize);
        failWriting(*download, reply);
    }
}

// The storage's code says what went wrong ("BlobNotFound"); a code is a short word,
// and a longer one from a storage in the wrong hands is cut.
QString DownloadManager::storageAnswered(const QString &code)
{
    constexpr qsizetype kLongestCode = 64;
    return tr("The storage answered with the error %1").arg(code.simplified().left(kLongestCode));
}

QString DownloadManager::tooLarge(qint64 maximumSize)
{
    return tr("The storage's answer is larger than %1 MB").arg(maximumSize >> 20);
}

void DownloadManager::failWriting(PendingDownload &download, QNetworkReply *reply)
{
    qWarning().noquote() << "Download of" << reply->url().toString() << "ended:"
                         << (download.refusal.isEmpty() ? QStringLiteral("could not write") : download.refusal);
    download.promise.addResult(DownloadResult{
        download.refusal.isEmpty() ? tr("Could not write to file") : download.refusal, {}, false});
    download.failed = true;
    // A reply with an error status already ends in its own error and carries only a
    // short page, which is drained; any other transfer is stopped at once. The abort
    // runs onRequestError and onRequestFinished before it returns, and the finish
    // releases `download`: nothing may touch it afterwards.
    if (!hasErrorStatus(reply))
        reply->abort();
}

bool DownloadManager::writeReplyData(PendingDownload &download, QNetworkReply *reply)
{
    if (hasErrorStatus(reply))
        return collectErrorBody(download, reply);

    std::array<char, kChunkSize> buffer;
    for (;;) {
        const qint64 size = reply->read(buffer.data(), kChunkSize);
        if (size <= 0)
            return true;
        if (!download.firstChunkChecked) {
            download.firstChunkChecked = true;
            if (const auto code = storageErrorCode(QByteArray::fromRawData(buffer.data(), size))) {
                qDebug() << "Error occured while downloading from Azure:" << *code;
                download.refusal = storageAnswered(*code);
                return false;
            }
        }
        download.received += size;
        if (download.received > download.maximumSize) {
            download.refusal = tooLarge(download.maximumSize);
            return false;
        }
        if (!writeAll(*download.output, buffer.data(), size))
            return false;
    }
}

// An error reply's body is never written: it is read only for the storage's error
// code, which may arrive over several reads.
bool DownloadManager::collectErrorBody(PendingDownload &download, QNetworkReply *reply)
{
    while (reply->bytesAvailable() > 0) {
        const QByteArray data = reply->read(kChunkSize);
        if (data.isEmpty())
            break;
        if (download.errorBody.size() < kErrorBodyLimit)
            download.errorBody.append(data.left(kErrorBodyLimit - download.errorBody.size()));
    }
    if (download.errorBodyChecked)
        return true;
    if (const auto code = storageErrorCode(download.errorBody)) {
        download.errorBodyChecked = true;
        qDebug() << "Error occured while downloading from Azure:" << *code;
        download.refusal = storageAnswered(*code);
        return false;
    }
    download.errorBodyChecked = download.errorBody.size() >= kErrorBodyLimit;
    return true;
}

void DownloadManager::onRequestError(QNetworkReply::NetworkError)
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (PendingDownload *download = pendingFor(reply))
        download->promise.addResult(DownloadResult{reply->errorString(), {}, false});
}

void DownloadManager::onRequestProgress(qint64 bytesReceived, qint64 bytesTotal)
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    PendingDownload *download = pendingFor(reply);
    if (!download)
        return;
    download->arrived = bytesReceived;
    // Counted as the bytes arrive, before they are read.
    if (!download->failed && !hasErrorStatus(reply) && bytesReceived > download->maximumSize) {
        download->refusal = tooLarge(download->maximumSize);
        failWriting(*download, reply);
        return;
    }
    // The future counts progress in int: larger files are scaled down to fit.
    constexpr qint64 intMax = std::numeric_limits<int>::max();
    const qint64 divisor = bytesTotal > intMax ? bytesTotal / intMax + 1 : 1;
    // Setting the range sets the future's value back to 0, after which a value already
    // reported would be reported again: the range is set when it changes, and only a
    // value above the last one reported is passed on. A reply may repeat its count.
    const int maximum = int(qMax<qint64>(bytesTotal, 0) / divisor);
    if (maximum != download->progressMaximum) {
        download->progressMaximum = maximum;
        download->promise.setProgressRange(0, maximum);
    }
    const int value = int(qMin(bytesReceived / divisor, intMax));
    if (value <= download->progressReported)
        return;
    download->progressReported = value;
    download->promise.setProgressValue(value);
}

void DownloadManager::onRequestFinished()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    const auto it = m_pending.find(reply);
    if (it == m_pending.end())
        return;
    // Taken out first: a continuation of the future may start the next download.
    std::unique_ptr<PendingDownload> download = std::move(it->second);
    m_pending.erase(it);
    reply->deleteLater();

    if (reply->error() == QNetworkReply::NoError && !download->failed) {
        QString reason;
        if (writeReplyData(*download, reply) && regularfile::commit(*download->output, &reason)) {
            const QVariant contentType = reply->header(QNetworkRequest::ContentTypeHeader);
            download->promise.addResult(DownloadResult{
                download->filePath, contentType.isNull() ? QString() : contentType.toString(), true});
        } else {
            if (!reason.isEmpty())
                qWarning().noquote() << "Not keeping" << download->filePath << "-" << reason;
            download->promise.addResult(DownloadResult{
                download->refusal.isEmpty() ? tr("Could not write to file") : download->refusal, {}, false});
            download->failed = true;
        }
    }
    // An uncommitted temporary file is removed here, and the target stays untouched.
    download->output.reset();
    download->promise.finish();
}
