#pragma once

#include "ContentDecoder.h"
#include "HttpResponseHead.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class ChunkedBodyDecoder;
class QFile;
class QSslSocket;

// One GET from the storage over HTTP/1.1 (HTTPS with the default TLS configuration),
// its body handed on as it is read off the connection: each piece goes to the sink at
// once, unpacked when the answer is packed, and the connection is read no further
// ahead than kReadBufferSize, so what an answer holds in memory is bounded whatever its
// framing (a length, chunks of any declared size, or the connection's end) and however
// far it unpacks. Redirects are followed up to kMaximumRedirects, never from HTTPS to
// plain HTTP. A file: address (a storage in a local folder) is read the same way, piece
// by piece, as an answer of the file's length. Lives on the thread that made it.
class StorageTransfer : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 kReadBufferSize = 256 * 1024;
    static constexpr int kMaximumRedirects = 10;

    // Gets the body's bytes as they are read; returning false stops the reading (the
    // owner then aborts or lets the transfer be).
    using BodySink = std::function<bool(QByteArrayView)>;

    explicit StorageTransfer(const QUrl &url, QObject *parent = nullptr);
    ~StorageTransfer() override;

    // Set before start(); without one the body is read and dropped.
    void setBodySink(BodySink sink) { m_sink = std::move(sink); }

    void start();
    // Ends the transfer at once; it signals nothing more.
    void abort();

    // The address last asked, after any redirect.
    QUrl url() const { return m_url; }
    // Valid once headReceived has been signalled.
    const HttpResponseHead &head() const { return m_head; }
    // The body's length as the head announces it, before any unpacking; -1 when unknown.
    qint64 announcedLength() const { return m_announcedLength; }
    // Every byte read off the connections so far, heads included.
    qint64 arrivedBytes() const { return m_arrived; }
    // Empty when the whole answer arrived.
    QString errorString() const { return m_error; }

signals:
    void headReceived();
    // The body's bytes as sent (before unpacking) against its announced length or -1.
    void progress(qint64 bodyReceived, qint64 bodyTotal);
    // Once, unless aborted; errorString() tells whether the answer arrived whole.
    void finished();

private:
    enum class State { Idle, Connecting, ReadingHead, ReadingBody, Ended };
    enum class Framing { None, Length, Chunked, UntilClose };

    void connectSocket();
    void openFile();
    void readFilePiece();
    void dropSocket();
    void sendRequest();
    void readSocket();
    void onSocketError(QAbstractSocket::SocketError error);
    void onDisconnected();
    // Takes what arrived; false once the transfer has ended or the sink stopped.
    bool take(QByteArrayView bytes);
    bool takeHead(QByteArrayView &bytes);
    bool takeBody(QByteArrayView bytes);
    bool startBody();
    bool followRedirect();
    bool unpack(QByteArrayView bytes);
    // The body's framing has ended: whole once its packed data has ended too.
    void endBody();
    void complete();
    void fail(const QString &error);

    QUrl m_url;
    BodySink m_sink;
    QSslSocket *m_socket = nullptr;
    std::unique_ptr<QFile> m_file;
    State m_state = State::Idle;
    int m_redirects = 0;
    bool m_sinkStopped = false;

    QByteArray m_headBytes;
    HttpResponseHead m_head;
    Framing m_framing = Framing::None;
    qint64 m_announcedLength = -1;
    qint64 m_bodyReceived = 0;
    std::unique_ptr<ChunkedBodyDecoder> m_chunks;
    std::unique_ptr<ContentDecoder> m_content;

    qint64 m_arrived = 0;
    QString m_error;
};
