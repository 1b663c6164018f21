#include "DownloadManager.h"

#include "RegularFileWriter.h"
#include "StorageErrorDocument.h"
#include "StorageTransfer.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QLocale>
#include <QPromise>
#include <QSaveFile>

#include <algorithm>
#include <limits>

namespace {

// Enough to hold the storage's error document; the rest of an error body is not read.
constexpr qsizetype kErrorBodyLimit = 4096;

bool hasErrorStatus(const StorageTransfer &transfer)
{
    return transfer.head().status >= 400;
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
    // Only the first piece of a download can be the storage's error document.
    bool firstPieceChecked = false;
    // The body of an answer with an error status, kept only to read the storage's code.
    QByteArray errorBody;
    bool ended = false;
    // The progress range and the last value reported through the future.
    int progressMaximum = -1;
    int progressReported = -1;
    // The bytes arrived at the start of the stretch their rate is checked over.
    qint64 arrivedAtStretchStart = 0;
    QElapsedTimer stretch;
    // Tells of the caller's cancelling.
    QFutureWatcher<DownloadResult> cancelWatch;
};

DownloadManager::DownloadManager(QObject *parent)
    : QObject(parent)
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
    // A stretch is checked within a tenth of its length after it has passed.
    m_rateCheck->setInterval(std::max<std::chrono::milliseconds>(timeout / 10, std::chrono::milliseconds(10)));
}

// Silence is the slowest rate of all: a connection that is never made, a head that
// never comes and a body that stops all end here.
void DownloadManager::checkRates()
{
    const qint64 stretchMs = m_transferTimeout.count();
    QList<StorageTransfer *> tooSlow;
    for (const auto &[transfer, download] : m_pending) {
        if (download->ended || download->stretch.elapsed() < stretchMs)
            continue;
        if ((transfer->arrivedBytes() - download->arrivedAtStretchStart) * 1000 < kMinimumRate * stretchMs) {
            tooSlow.append(const_cast<StorageTransfer *>(transfer));
        } else {
            download->arrivedAtStretchStart = transfer->arrivedBytes();
            download->stretch.start();
        }
    }
    for (StorageTransfer *transfer : std::as_const(tooSlow)) {
        refuse(transfer, tr("The storage sends too slowly: less than %1 KB/s over %2 s")
                             .arg(kMinimumRate / 1024)
                             .arg(QLocale::c().toString(double(stretchMs) / 1000.0, 'g', 3)));
    }
    if (m_pending.empty())
        m_rateCheck->stop();
}

void DownloadManager::abortCancelled(StorageTransfer *transfer)
{
    if (!pendingFor(transfer))
        return;
    qInfo().noquote() << "Download of" << transfer->url().toString() << "cancelled";
    transfer->abort();
    release(transfer);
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

    auto *transfer = new StorageTransfer(url, this);
    transfer->setBodySink([this, transfer](QByteArrayView data) { return takeBody(transfer, data); });
    connect(transfer, &StorageTransfer::headReceived, this, [this, transfer] { onHeadReceived(transfer); });
    connect(transfer, &StorageTransfer::progress, this,
            [this, transfer](qint64 received, qint64 total) { onProgress(transfer, received, total); });
    connect(transfer, &StorageTransfer::finished, this, [this, transfer] { onTransferFinished(transfer); });
    download->stretch.start();
    connect(&download->cancelWatch, &QFutureWatcher<DownloadResult>::canceled, this,
            [this, transfer] { abortCancelled(transfer); });
    download->cancelWatch.setFuture(future);
    m_pending.emplace(transfer, std::move(download));
    if (!m_rateCheck->isActive())
        m_rateCheck->start();
    transfer->start();
    return future;
}

DownloadManager::PendingDownload *DownloadManager::pendingFor(const StorageTransfer *transfer) const
{
    const auto it = m_pending.find(transfer);
    return it == m_pending.end() || it->second->ended ? nullptr : it->second.get();
}

// A body announced beyond the bound is refused before any of it is read.
void DownloadManager::onHeadReceived(StorageTransfer *transfer)
{
    PendingDownload *download = pendingFor(transfer);
    if (!download || hasErrorStatus(*transfer))
        return;
    if (transfer->announcedLength() > download->maximumSize)
        refuse(transfer, tooLarge(download->maximumSize));
}

bool DownloadManager::takeBody(StorageTransfer *transfer, QByteArrayView data)
{
    PendingDownload *download = pendingFor(transfer);
    if (!download)
        return false;
    if (hasErrorStatus(*transfer)) {
        collectErrorBody(transfer, *download, data);
        return pendingFor(transfer) != nullptr;
    }
    if (!download->firstPieceChecked) {
        download->firstPieceChecked = true;
        if (const auto code = storageErrorCode(data.toByteArray())) {
            qDebug() << "Error occured while downloading from Azure:" << *code;
            refuse(transfer, storageAnswered(*code));
            return false;
        }
    }
    // Counted where it arrives, as it arrives (unpacked when the answer is packed): no
    // framing of the answer holds it back from the count.
    download->received += data.size();
    if (download->received > download->maximumSize) {
        refuse(transfer, tooLarge(download->maximumSize));
        return false;
    }
    if (!writeBody(*download, data)) {
        refuse(transfer, tr("Could not write to file"));
        return false;
    }
    return true;
}

bool DownloadManager::writeBody(PendingDownload &download, QByteArrayView data)
{
    return writeAll(*download.output, data.data(), data.size());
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

QString DownloadManager::errorStatus(const StorageTransfer &transfer) const
{
    constexpr qsizetype kLongestReason = 64;
    const QString reason = QString::fromLatin1(transfer.head().reasonPhrase).simplified().left(kLongestReason);
    return tr("The storage answered with the status %1%2")
        .arg(transfer.head().status)
        .arg(reason.isEmpty() ? QString() : QLatin1Char(' ') + reason);
}

// An error answer's body is never written: it is read only for the storage's error
// code, which may arrive over several pieces, and no further than that code can reach.
void DownloadManager::collectErrorBody(StorageTransfer *transfer, PendingDownload &download, QByteArrayView data)
{
    download.errorBody.append(data.first(qMin(data.size(), kErrorBodyLimit - download.errorBody.size())));
    if (const auto code = storageErrorCode(download.errorBody)) {
        qDebug() << "Error occured while downloading from Azure:" << *code;
        refuse(transfer, storageAnswered(*code));
    } else if (download.errorBody.size() >= kErrorBodyLimit) {
        refuse(transfer, errorStatus(*transfer));
    }
}

void DownloadManager::refuse(StorageTransfer *transfer, const QString &reason)
{
    if (!pendingFor(transfer))
        return;
    qWarning().noquote() << "Download of" << transfer->url().toString() << "ended:" << reason;
    end(transfer, reason);
}

void DownloadManager::end(StorageTransfer *transfer, const QString &reason)
{
    PendingDownload *download = pendingFor(transfer);
    if (!download)
        return;
    download->promise.addResult(DownloadResult{reason, {}, false});
    transfer->abort();
    release(transfer);
}

void DownloadManager::release(StorageTransfer *transfer)
{
    const auto it = m_pending.find(transfer);
    if (it == m_pending.end() || it->second->ended)
        return;
    PendingDownload &download = *it->second;
    download.ended = true;
    // An uncommitted temporary file is removed here, and the target stays untouched.
    download.output.reset();
    transfer->deleteLater();
    // Taken out first: a continuation of the future may start the next download.
    std::unique_ptr<PendingDownload> ended = std::move(it->second);
    m_pending.erase(it);
    ended->promise.finish();
}

void DownloadManager::onProgress(StorageTransfer *transfer, qint64 bytesReceived, qint64 bytesTotal)
{
    PendingDownload *download = pendingFor(transfer);
    if (!download)
        return;
    // The future counts progress in int: larger files are scaled down to fit.
    constexpr qint64 intMax = std::numeric_limits<int>::max();
    const qint64 divisor = bytesTotal > intMax ? bytesTotal / intMax + 1 : 1;
    // Setting the range sets the future's value back to 0, after which a value already
    // reported would be reported again: the range is set when it changes, and only a
    // value above the last one reported is passed on. A transfer may repeat its count.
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

void DownloadManager::onTransferFinished(StorageTransfer *transfer)
{
    PendingDownload *download = pendingFor(transfer);
    if (!download)
        return;
    if (!transfer->errorString().isEmpty()) {
        // A storage out of reach (no network, a name that does not resolve) is the
        // caller's to tell: it is no refusal of the download's own.
        qInfo().noquote() << "Download of" << transfer->url().toString() << "ended:" << transfer->errorString();
        end(transfer, transfer->errorString());
        return;
    }
    if (hasErrorStatus(*transfer)) {
        if (const auto code = storageErrorCode(download->errorBody)) {
            qDebug() << "Error occured while downloading from Azure:" << *code;
            refuse(transfer, storageAnswered(*code));
        } else {
            refuse(transfer, errorStatus(*transfer));
        }
        return;
    }
    if (QString reason; !regularfile::commit(*download->output, &reason)) {
        qWarning().noquote() << "Not keeping" << download->filePath << "-" << reason;
        refuse(transfer, tr("Could not write to file"));
        return;
    }
    const QByteArray contentType = transfer->head().field("content-type");
    download->promise.addResult(DownloadResult{download->filePath, QString::fromLatin1(contentType), true});
    release(transfer);
}
