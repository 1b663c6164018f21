#pragma once

#include "AbstractService.h"
#include "FileControlMessage.h"

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QMetaType>
#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>

class QFile;
class QTimer;

// The board's file system over channel 9: listing directories, downloading files
// into local files or into memory, uploading small files, removing and renaming
// files and directories, and the free storage. Each request slot has a reply signal.
//
// A message may span several payloads in either direction: replies are collected
// until their declared length has arrived. All replies share one receive buffer,
// so callers send a request only after the previous one was answered; one download
// into a file may run while other requests are answered.
//
// Besides the board's own response codes (1 success, others failure) the reply
// signals carry the codes 0xFD to 0xFF for failures found on this side.
class FileControlChannel : public AbstractService
{
    Q_OBJECT

public:
    static constexpr DatalinkChannelId Channel = 9;

    enum CommandCode : uint16_t {
        DownloadFileToBuf = 1,
        DownloadFile = 2,
        UploadFile = 3,
        RemoveFile = 4,
        RenameFile = 5,
        ListDir = 6,
        MakeDir = 7,
        RemoveDir = 8,
        RenameDir = 9,
        GetAvailableStorage = 10,
    };
    Q_ENUM(CommandCode)

    enum ResponseCode : uint8_t {
        Request = 0, // every request carries it
        Success = 1,
        // Failures found on this side, never sent by a board:
        Cancelled = 0xFA,         // the download was ended on this side
        Stalled = 0xFB,           // the board sent nothing for the stall time
        LengthUnaccounted = 0xFC, // the board ended a download at a length its declared size does not give
        LocalFileError = 0xFD,    // the output file could not be opened or written
        ReplyUnreadable = 0xFE,   // the reply was corrupt or cut short
        RequestRefused = 0xFF,    // the request was not sent: it does not fit its fields
    };
    Q_ENUM(ResponseCode)

    // One entry of a board directory listing.
    struct DirEntry
    {
        QDateTime modified;
        uint16_t type = 0; // the board's kind of entry; RegularFile for a file
        uint32_t size = 0;
        QString name;

        static constexpr uint16_t RegularFile = 8;

        friend bool operator==(const DirEntry &, const DirEntry &) = default;
    };

    // The largest reply accepted. A declared length beyond it can only come from a
    // corrupt message; waiting for it would swallow every later reply.
    static constexpr qsizetype MaxMessageSize = 16 * 1024 * 1024;
    // An upload declares its data length in 16 bits.
    static constexpr qsizetype MaxUploadSize = 0xFFFF;
    // A download that receives nothing for this long ends as Stalled: a board that
    // stops sending short of the declared size never reaches the end it would ask for.
    static constexpr std::chrono::milliseconds DefaultStallTimeout{30000};

    FileControlChannel(QObject *parent, DatalinkManager *manager);
    ~FileControlChannel() override;

    bool isDownloading() const { return m_download != nullptr; }
    std::chrono::milliseconds stallTimeout() const { return m_stallTimeout; }
    void setStallTimeout(std::chrono::milliseconds timeout);

    // Whether a file of length bytes may be the one a 32-bit size field gives as
    // declared: the field holds the length modulo 4 GiB.
    static bool lengthAgrees(qint64 length, qint64 declared);

    // The entries of a listing payload in payload order. A cut-off last entry ends the
    // list; complete (when given) tells whether the whole payload was read.
    static QList<DirEntry> parseDirEntries(QByteArrayView payload, bool *complete = nullptr);

public slots:
    void downloadFileToBuf(QString filePath);
    // 0 when the request was sent; -1 when a file exists at outputFilePath or a
    // download runs already (nothing is sent then). The download makes its file
    // itself: a file that another program puts there first, or that is removed or
    // replaced before the end, ends it with LocalFileError.
    //
    // The file header gives the size in 32 bits, so a file of 4 GiB or more declares
    // its length modulo 4 GiB, and the board sends the whole file all the same. The
    // download therefore takes every byte the board sends until the board has moved
    // on: on reaching a length the declared size allows, it asks for the free storage,
    // whose reply the board sends after the download's last data. The download is
    // complete when that reply finds it at such a length, and ends with
    // LengthUnaccounted otherwise. A download that receives nothing for the stall
    // time ends as Stalled.
    //
    // A download that ends on this side while the board may still be sending (stalled,
    // cancelled, its file unwritable) leaves the board's remaining data to be dropped:
    // the next download's request waits until the board answers a request sent after
    // that data (or stays silent for the stall time), so no byte of one file lands in
    // another.
    int downloadFile(QString filePath, QString outputFilePath);
    // Ends the download into outputFilePath, running or waiting to be sent, with
    // Cancelled; false (and nothing done) when no download writes there.
    bool cancelDownload(QString outputFilePath);
    void uploadFile(QString filePath, QByteArray fileData);
    void removeFile(QString filePath);
    void renameFile(QString filePath, QString newName);
    void listDir(QString filePath);
    void makeDir(QString filePath);
    void removeDir(QString filePath);
    void renameDir(QString filePath, QString newName);
    void getAvailableStorage();

signals:
    void DownloadFileToBufReceived(FileControlChannel::ResponseCode response, FileControlChannel::DirEntry metaData,
                                   QByteArray fileData);
    // On LocalFileError, cause is why as the system says it ("No space left on device").
    void DownloadFileReceived(FileControlChannel::ResponseCode response, QString outputFilePath,
                              QString cause = QString());
    // The share of the download written so far and the local file's name: it only grows,
    // and is 1.0 only once the download is complete.
    void Progress(float progress, QString fileName);
    void UploadFileReceived(FileControlChannel::ResponseCode response);
    void RemoveFileReceived(FileControlChannel::ResponseCode response, QString removedFilePath);
    void RenameFileReceived(FileControlChannel::ResponseCode response, QString renamedFilePath);
    void ListDirReceived(FileControlChannel::ResponseCode response, QList<FileControlChannel::DirEntry> dirEntries);
    void MakeDirReceived(FileControlChannel::ResponseCode response, QString createdDir);
    void RemoveDirReceived(FileControlChannel::ResponseCode response, QString removedDirPath);
    void RenameDirReceived(FileControlChannel::ResponseCode response, QString renamedDirPath);
    void GetAvailableStorageReceived(FileControlChannel::ResponseCode response, qulonglong totalSize,
                                     qulonglong freeSize, filectrlpayload::AvailableStorage::FSStatus status);

protected:
    // Builds the message and sends it, in as many payloads as it needs.
    void sendPacket(CommandCode cmd, ResponseCode rsp, QByteArray payload = QByteArray());

protected slots:
    void dataReady(QByteArray packet) override;
    void start() override {}
    void pause() override {}
    void initialize() override {}

private:
    struct Download;
    struct IncomingListing;

    void dispatch(uint16_t command, ResponseCode response, const QByteArray &payload);
    // Emits the reply signal of command with a failure and no data.
    void failRequest(uint16_t command, ResponseCode response);
    // Takes in the next bytes of the listing reply under way, and ends it at its length.
    void readListing(QByteArrayView bytes);
    void sendRename(CommandCode cmd, const QString &filePath, const QString &newName);
    void handleDownloadToBuf(ResponseCode response, const QByteArray &payload);
    void handleDownloadReply(ResponseCode response, const QByteArray &payload);
    bool beginDownloadFile(const QByteArray &payload, QByteArrayView *data);
    void writeDownloadData(QByteArrayView data);
    void logDownloadRate();
    // The board has answered a request sent after the download reached a length its
    // declared size allows: the download ends where it stands.
    void endDownload();
    void completeDownload();
    void failDownload(ResponseCode response, const QString &cause = QString());
    void sendDownloadRequest();
    // Drops what the board still sends of an ended download until it answers a
    // request sent now.
    void drainEndedDownload();
    void endDrain();
    // The stall watch runs while a request is out or a drain waits.
    void updateStallWatch();
    void checkStall();

    QByteArray m_receiveBuffer;
    std::unique_ptr<Download> m_download;
    std::unique_ptr<IncomingListing> m_listing; // a listing reply under way
    bool m_draining = false;
    std::chrono::milliseconds m_stallTimeout = DefaultStallTimeout;
    QTimer *m_stallCheck = nullptr;
    QElapsedTimer m_sinceReceived; // since this channel last received anything
    QElapsedTimer m_sinceCheck;    // since the stall watch last looked
};

Q_DECLARE_TYPEINFO(FileControlChannel::DirEntry, Q_RELOCATABLE_TYPE);
Q_DECLARE_METATYPE(FileControlChannel::DirEntry)
