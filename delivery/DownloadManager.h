#pragma once

#include "DownloadResult.h"

#include <QByteArrayView>
#include <QFuture>
#include <QObject>
#include <QTimer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>
#include <unordered_map>

class StorageTransfer;

// Fetches files from the maker's download storage. Each download streams its body
// into a temporary file beside the target, which takes the target's name only once
// the whole body has arrived and been written: a cut, failed or refused download
// never leaves anything under the final name, and an older file stays as it was.
//
// The returned future receives zero or more failure results and at most one success
// result, in order of arrival, plus the progress, and finishes exactly once. Lives on
// the main thread; its slots run there through the event loop.
class DownloadManager : public QObject
{
    Q_OBJECT

public:
    // A transfer that receives nothing for this long is ended as failed, so a stalled
    // connection cannot hold a caller's download open for ever; nor can one that
    // trickles: a transfer that brings less than kMinimumRate bytes a second over any
    // such stretch ends with "The storage sends too slowly: less than 1 KB/s over 60 s".
    static constexpr std::chrono::milliseconds kDefaultTransferTimeout{60000};
    static constexpr qint64 kMinimumRate = 1024;

    explicit DownloadManager(QObject *parent = nullptr);
    ~DownloadManager() override;

    // The process-wide manager, made by the first caller and never destroyed.
    static DownloadManager *instance();

    // What a download takes when its caller names no bound of its own.
    static constexpr qint64 kDefaultMaximumSize = 64 * 1024 * 1024;

    // GETs `url` into `filePath`. When the file cannot be made the future holds the one
    // failure "Could not open output file", is finished, and no request is sent. A body
    // beyond maximumSize bytes (as announced, as it arrives whatever its framing, or as
    // it unpacks) ends the transfer at once with the failure "The storage's answer is
    // larger than <n> MB" and keeps the old file; the storage's error document, with "The
    // storage answered with the error <code>". Each failure is the one result its
    // download holds, and says why.
    QFuture<DownloadResult> downloadToFile(const QUrl &url, const QString &filePath,
                                           qint64 maximumSize = kDefaultMaximumSize);

    void setTransferTimeout(std::chrono::milliseconds timeout);

    // A caller ends its download by cancelling the future: the transfer is aborted, the
    // old file kept, and the future finishes.

private:
    struct PendingDownload;

    PendingDownload *pendingFor(const StorageTransfer *transfer) const;
    void onHeadReceived(StorageTransfer *transfer);
    void onProgress(StorageTransfer *transfer, qint64 bytesReceived, qint64 bytesTotal);
    void onTransferFinished(StorageTransfer *transfer);
    // Takes a piece of the body as it arrives; false once the download has ended.
    bool takeBody(StorageTransfer *transfer, QByteArrayView data);
    bool writeBody(PendingDownload &download, QByteArrayView data);
    void collectErrorBody(StorageTransfer *transfer, PendingDownload &download, QByteArrayView data);
    // Ends the download with its one failure, the transfer stopped and the old file kept.
    void refuse(StorageTransfer *transfer, const QString &reason);
    // Ends the download with the reason, told to the caller only.
    void end(StorageTransfer *transfer, const QString &reason);
    // Ends the download: the transfer goes, the future finishes.
    void release(StorageTransfer *transfer);
    static QString tooLarge(qint64 maximumSize);
    static QString storageAnswered(const QString &code);
    QString errorStatus(const StorageTransfer &transfer) const;
    // Ends the transfers that brought too little over the last stretch.
    void checkRates();
    void abortCancelled(StorageTransfer *transfer);

    std::chrono::milliseconds m_transferTimeout = kDefaultTransferTimeout;
    QTimer *m_rateCheck = nullptr;
    std::unordered_map<const StorageTransfer *, std::unique_ptr<PendingDownload>> m_pending;
};
