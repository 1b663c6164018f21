/*
 * Runs one HTTP/1.1 GET, or reads one local file, as a state machine that moves from Idle through
 * Connecting, ReadingHead and ReadingBody to Ended, a state that is never left. Socket bytes go
 * from readSocket to take and then takeHead, which parses the head and lets startBody choose the
 * framing. From there they go to takeBody, which cuts the body by that framing, and on to unpack,
 * which decodes them through ContentDecoder into the sink. A file: address enters at openFile
 * under a 200 head built on the spot and feeds readFilePiece straight into takeBody. After every
 * step that emits a signal or calls the sink, m_state is checked again, because those may abort;
 * complete and fail are the only ends that emit finished.
 */
#include "StorageTransfer.h"

#include "ChunkedBodyDecoder.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSslSocket>
#include <QTimer>

#include <array>

namespace {

// Each read takes at most 64 KiB into a buffer on the stack, so one call hands at most that much
// on at a time.
constexpr qint64 kReadPiece = 64 * 1024;

// 300 and 304 are not followed; a 304 is read as an answer without a body.
bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Outside text in a message: one short line.
QString shortText(QByteArrayView text)
{
    constexpr qsizetype kLongest = 64;
    // simplified() turns CR, LF and runs of blanks into single spaces, so storage text cannot
    // split a message into lines. The result is then cut to 64 characters.
    return QString::fromLatin1(text).simplified().left(kLongest);
}

// *valid tells a malformed length from an absent one. Both return nothing, but only absence lets
// the body run until the connection closes.
std::optional<qint64> contentLength(const HttpResponseHead &head, bool *valid)
{
    *valid = true;
    if (!head.hasField("content-length"))
        return std::nullopt;
    // A repeated field is taken only when every copy says the same.
    std::optional<qint64> length;
    for (const QByteArray &value : head.field("content-length").split(',')) {
        bool ok = false;
        const QByteArray digits = value.trimmed();
        const qint64 parsed = digits.toLongLong(&ok);
        // toLongLong accepts a leading "+", which is refused here, and the empty copy after the
        // comma in "5," fails to parse. "5, 5" yields 5, while "5, 6" is invalid.
        if (!ok || parsed < 0 || digits.startsWith('+') || (length && *length != parsed)) {
            *valid = false;
            return std::nullopt;
        }
        length = parsed;
    }
    return length;
}

} // namespace

StorageTransfer::StorageTransfer(const QUrl &url, QObject *parent)
    : QObject(parent)
    , m_url(url)
{
}

StorageTransfer::~StorageTransfer() = default;

void StorageTransfer::start()
{
    // Only an Idle transfer starts, and every start path leaves Idle at once, so a second start()
    // does nothing.
    if (m_state == State::Idle)
        connectSocket();
}

void StorageTransfer::abort()
{
    if (m_state == State::Ended)
        return;
    // Ended is set before the socket is dropped and finished is never emitted, so nothing later
    // reports on an aborted transfer.
    m_state = State::Ended;
    dropSocket();
}

void StorageTransfer::connectSocket()
{
    const QString scheme = m_url.scheme().toLower();
    // A file: address is taken only as the first address; after a redirect it falls through to the
    // no-HTTP failure.
    if (scheme == QLatin1String("file") && m_redirects == 0) {
        m_state = State::Connecting;
        QTimer::singleShot(0, this, &StorageTransfer::openFile);
        return;
    }
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        // Told on the next turn of the event loop, as every other end is.
        m_state = State::Connecting;
        QMetaObject::invokeMethod(
            this, [this, scheme] { fail(tr("The address \"%1\" is no HTTP address").arg(shortText(scheme.toUtf8()))); },
            Qt::QueuedConnection);
        return;
    }
    const bool tls = scheme == QLatin1String("https");
    m_state = State::Connecting;
    m_socket = new QSslSocket(this);
    // Caps what the socket buffers. Once the sink stops, readSocket reads no further, and the
    // unread bytes stay within this bound.
    m_socket->setReadBufferSize(kReadBufferSize);
    connect(m_socket, &QSslSocket::readyRead, this, &StorageTransfer::readSocket);
    connect(m_socket, &QSslSocket::errorOccurred, this, &StorageTransfer::onSocketError);
    connect(m_socket, &QSslSocket::disconnected, this, &StorageTransfer::onDisconnected);
    if (tls) {
        // For HTTPS the request waits for the finished handshake, not just the TCP connection.
        connect(m_socket, &QSslSocket::encrypted, this, &StorageTransfer::sendRequest);
        m_socket->connectToHostEncrypted(m_url.host(), quint16(m_url.port(443)));
    } else {
        connect(m_socket, &QSslSocket::connected, this, &StorageTransfer::sendRequest);
        m_socket->connectToHost(m_url.host(), quint16(m_url.port(80)));
    }
}

// Only a regular file is read: never a device or a pipe that a link leads to.
void StorageTransfer::openFile()
{
    if (m_state != State::Connecting)
        return;
    const QString path = m_url.toLocalFile();
    m_file = std::make_unique<QFile>(path);
    // isFile() refuses anything that is not a regular file, even if it would open. The message
    // tells such a path apart from one whose opening failed.
    if (!QFileInfo(path).isFile() || !m_file->open(QIODevice::ReadOnly)) {
        fail(tr("The file \"%1\" cannot be read: %2")
                 .arg(path, QFileInfo(path).exists() && !QFileInfo(path).isFile() ? tr("it is no regular file")
                                                                                  : m_file->errorString()));
        return;
    }
    m_head = {};
    m_head.status = 200;
    m_head.reasonPhrase = "OK";
    // The head announces the file's size, so startBody picks Length framing and the body ends once
    // that many bytes have been read.
    m_head.fields.append({"content-length", QByteArray::number(m_file->size())});
    if (!startBody())
        return;
    emit headReceived();
    // A handler of headReceived may have aborted.
    if (m_state == State::Ended)
        return;
    // An empty file has nothing to read and ends here.
    if (m_announcedLength == 0) {
        complete();
        return;
    }
    readFilePiece();
}

// One piece a turn of the event loop, as a connection would bring it.
void StorageTransfer::readFilePiece()
{
    if (m_state != State::ReadingBody || !m_file)
        return;
    std::array<char, kReadPiece> buffer;
    const qint64 size = m_file->read(buffer.data(), qint64(buffer.size()));
    // A file that shrank or failed to read reaches here with 0 or -1 before the announced length
    // is complete.
    if (size <= 0) {
        fail(tr("The file \"%1\" ends before its length: %2").arg(m_file->fileName(), m_file->errorString()));
        return;
    }
    m_arrived += size;
    // takeBody returns false once the body has ended, the sink stopped or the transfer failed.
    // Only otherwise is the next piece scheduled.
    if (takeBody(QByteArrayView(buffer.data(), size)))
        QTimer::singleShot(0, this, &StorageTransfer::readFilePiece);
}

void StorageTransfer::dropSocket()
{
    // Runs on every end and every redirect, and it closes the file too.
    m_file.reset();
    if (!m_socket)
        return;
    // Disconnecting first keeps abort() from calling onDisconnected or onSocketError back.
    // deleteLater is used because this may run inside one of the socket's own signals.
    disconnect(m_socket, nullptr, this, nullptr);
    m_socket->abort();
    m_socket->deleteLater();
    m_socket = nullptr;
}

void StorageTransfer::sendRequest()
{
    QByteArray target = m_url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (m_url.hasQuery())
        target += '?' + m_url.query(QUrl::FullyEncoded).toLatin1();
    QByteArray agent = QCoreApplication::applicationName().toUtf8();
    if (agent.isEmpty())
        agent = "Halvora-Lab";
    // One answer a connection: its end may be the body's end, and nothing is pooled.
    const QByteArray request = "GET " + target + " HTTP/1.1\r\n" + "Host: "
                               + m_url.adjusted(QUrl::RemoveUserInfo).authority(QUrl::FullyEncoded).toLatin1()
                               + "\r\nUser-Agent: " + agent
                               + "\r\nAccept-Encoding: gzip, deflate\r\nConnection: close\r\n\r\n";
    // The Host field above leaves out user info, so credentials in the address are not sent.
    // ReadingHead is set before writing, so the first bytes that arrive are parsed as a head.
    m_state = State::ReadingHead;
    m_socket->write(request);
}

void StorageTransfer::readSocket()
{
    std::array<char, kReadPiece> buffer;
    // The loop stops as soon as the sink has refused bytes. What stays unread waits in the socket,
    // at most kReadBufferSize.
    while (m_socket && m_state != State::Ended && !m_sinkStopped && m_socket->bytesAvailable() > 0) {
        const qint64 size = m_socket->read(buffer.data(), qint64(buffer.size()));
        if (size <= 0)
            return;
        m_arrived += size;
        // take returns false once the transfer has ended or must read no further, including after
        // a redirect has replaced m_socket.
        if (!take(QByteArrayView(buffer.data(), size)))
            return;
    }
}

void StorageTransfer::onSocketError(QAbstractSocket::SocketError error)
{
    // The end of the connection is told by onDisconnected, which knows whether the answer
    // ended with it.
    if (error == QAbstractSocket::RemoteHostClosedError || m_state == State::Ended)
        return;
    fail(m_socket->errorString());
}

void StorageTransfer::onDisconnected()
{
    // Bytes that arrived just before the close are drained first, since they may complete the
    // body.
    readSocket();
    if (m_state == State::Ended)
        return;
    // Without a length or chunks, the close is the body's end; endBody still fails if the packed
    // data was cut short.
    if (m_state == State::ReadingBody && m_framing == Framing::UntilClose) {
        endBody();
        return;
    }
    fail(m_state == State::ReadingBody ? tr("The storage closed the connection before the answer was complete")
                                       : tr("The storage closed the connection without an answer"));
}

bool StorageTransfer::take(QByteArrayView bytes)
{
    // takeHead shortens bytes to what follows the head. A read holding a 200-byte head and 100
    // body bytes therefore hands those 100 bytes to takeBody in the same call.
    if (m_state == State::ReadingHead && !takeHead(bytes))
        return false;
    if (m_state == State::ReadingBody && !bytes.isEmpty())
        return takeBody(bytes);
    return m_state != State::Ended;
}

// Takes the head's bytes off the front of `bytes`, leaving what follows it.
bool StorageTransfer::takeHead(QByteArrayView &bytes)
{
    while (m_state == State::ReadingHead && !bytes.isEmpty()) {
        const qsizetype before = m_headBytes.size();
        // At most one byte beyond kMaximumSize is kept: enough to tell an oversized head from one
        // exactly at the limit.
        m_headBytes.append(bytes.first(qMin(bytes.size(), HttpResponseHead::kMaximumSize + 1 - before)));
        const qsizetype end = HttpResponseHead::endOf(m_headBytes);
        if (end < 0) {
            if (m_headBytes.size() > HttpResponseHead::kMaximumSize) {
                fail(tr("The storage's answer has more than %1 KB of headers")
                         .arg(HttpResponseHead::kMaximumSize / 1024));
                return false;
            }
            // The whole piece went into m_headBytes, so nothing is left for the body.
            bytes = {};
            return true;
        }
        // end counts from the start of m_headBytes, of which before bytes came in earlier reads.
        // With before at 100 and end at 150, the first 50 bytes of this piece close the head and
        // the rest remain in bytes.
        bytes = bytes.sliced(end - before);
        QString reason;
        const std::optional<HttpResponseHead> head = HttpResponseHead::parse(QByteArrayView(m_headBytes).first(end),
                                                                             &reason);
        m_headBytes.clear();
        if (!head) {
            fail(tr("The storage's answer cannot be read: %1").arg(reason));
            return false;
        }
        // An interim answer ("100 Continue") comes before the real one.
        if (head->status >= 100 && head->status < 200)
            continue;
        // Only a final answer gets here. After an interim head, the loop goes round with the
        // remaining bytes as the next head.
        m_head = *head;
        // A redirect without a location is read as an ordinary answer.
        if (isRedirect(m_head.status) && m_head.hasField("location"))
            return followRedirect();
        if (!startBody())
            return false;
        emit headReceived();
        if (m_state == State::Ended)
            return false;
        // With no body to read, the answer is complete now, and false stops any further reading.
        if (m_framing == Framing::None || (m_framing == Framing::Length && m_announcedLength == 0)) {
            complete();
            return false;
        }
    }
    return m_state != State::Ended;
}

bool StorageTransfer::followRedirect()
{
    // A relative location resolves against the address just asked.
    const QUrl target = m_url.resolved(QUrl::fromEncoded(m_head.field("location")));
    const QString scheme = target.scheme().toLower();
    // The count rises before the check, so with kMaximumRedirects at 10 the eleventh redirect
    // fails.
    if (++m_redirects > kMaximumRedirects) {
        fail(tr("The storage redirects more than %1 times").arg(kMaximumRedirects));
    } else if (!target.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        fail(tr("The storage redirects to no HTTP address"));
    } else if (m_url.scheme().toLower() == QLatin1String("https") && scheme == QLatin1String("http")) {
        fail(tr("The storage redirects to an address without encryption"));
    } else {
        dropSocket();
        m_url = target;
        m_head = {};
        connectSocket();
    }
    // Always false: the old connection is gone, and its remaining bytes belong to no answer.
    return false;
}

// How the body is framed and packed, as the head says (RFC 9112, 6.3).
bool StorageTransfer::startBody()
{
    // The counters are reset for each answer, since a redirect leads to startBody again for the
    // new head.
    m_state = State::ReadingBody;
    m_bodyReceived = 0;
    m_announcedLength = -1;
    // The coding is checked before the framing, so an unknown content coding fails even for a 204.
    const std::optional<ContentDecoder::Coding> coding = ContentDecoder::codingFor(m_head.field("content-encoding"));
    if (!coding) {
        fail(tr("The storage's answer is packed as \"%1\", which cannot be unpacked")
                 .arg(shortText(m_head.field("content-encoding"))));
        return false;
    }
    m_content = std::make_unique<ContentDecoder>(*coding);
    if (m_head.status == 204 || m_head.status == 304) {
        m_framing = Framing::None;
        return true;
    }
    if (m_head.hasField("transfer-encoding")) {
        for (const QByteArray &transferCoding : m_head.field("transfer-encoding").split(',')) {
            // Every listed coding must be chunked: "gzip, chunked" fails, while "chunked" passes.
            // A transfer-encoding wins over any content-length.
            if (transferCoding.trimmed().toLower() != "chunked") {
                fail(tr("The storage's answer is sent as \"%1\", which cannot be read")
                         .arg(shortText(m_head.field("transfer-encoding"))));
                return false;
            }
        }
        m_framing = Framing::Chunked;
        m_chunks = std::make_unique<ChunkedBodyDecoder>();
        return true;
    }
    bool valid = true;
    const std::optional<qint64> length = contentLength(m_head, &valid);
    if (!valid) {
        fail(tr("The storage's answer gives its length as \"%1\", which is no length")
                 .arg(shortText(m_head.field("content-length"))));
        return false;
    }
    // Without a length, the body runs until the connection closes.
    m_framing = length ? Framing::Length : Framing::UntilClose;
    m_announcedLength = length.value_or(-1);
    return true;
}

bool StorageTransfer::takeBody(QByteArrayView bytes)
{
    switch (m_framing) {
    case Framing::None:
        return true;
    case Framing::Length: {
        // What follows the announced length belongs to no answer and is left unread.
        const qsizetype size = qsizetype(qMin<qint64>(bytes.size(), m_announcedLength - m_bodyReceived));
        // Example: with 1000 announced, 900 received and a 300-byte piece, only 100 bytes are
        // taken and the body ends.
        if (!unpack(bytes.first(size)))
            return false;
        // endBody ends the transfer either way, so false tells the callers to stop reading.
        if (m_bodyReceived == m_announcedLength) {
            endBody();
            return false;
        }
        return true;
    }
    case Framing::UntilClose:
        return unpack(bytes);
    case Framing::Chunked: {
        const bool read = m_chunks->take(bytes, [this](QByteArrayView data) { return unpack(data); });
        // Checked before read, so a false that came from unpack stopping is not reported as a
        // chunk error.
        if (m_state == State::Ended || m_sinkStopped)
            return false;
        if (!read) {
            fail(tr("The storage's answer cannot be read: %1").arg(m_chunks->error()));
            return false;
        }
        if (m_chunks->isComplete()) {
            endBody();
            return false;
        }
        return true;
    }
    }
    return false;
}

// Counts the body's bytes as sent and hands on what they unpack to.
bool StorageTransfer::unpack(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return true;
    // Counted before decoding, so bodyReceived measures the same bytes as the announced length.
    m_bodyReceived += bytes.size();
    const bool taken = m_content->take(bytes, [this](QByteArrayView data) {
        // The sink may abort or refuse in the middle of a decoded piece, so each call checks
        // again. A refusal sets m_sinkStopped, which also halts readSocket and ends the scheduling
        // in readFilePiece.
        if (m_state == State::Ended || m_sinkStopped)
            return false;
        if (m_sink && !m_sink(data))
            m_sinkStopped = true;
        return !m_sinkStopped && m_state != State::Ended;
    });
    if (m_state == State::Ended || m_sinkStopped)
        return false;
    if (!taken) {
        fail(tr("The storage's answer cannot be unpacked: %1").arg(m_content->error()));
        return false;
    }
    // A progress handler may abort, hence the check that follows.
    emit progress(m_bodyReceived, m_announcedLength);
    return m_state != State::Ended;
}

void StorageTransfer::endBody()
{
    // The framing can end while the packed stream still expects data; that counts as a failure,
    // not as a whole answer.
    if (m_content->isComplete())
        complete();
    else
        fail(tr("The storage's answer ends before its packed data does"));
}

void StorageTransfer::complete()
{
    // Ended comes first, so calls made from finished's handlers or from the socket find the
    // transfer over. m_error stays empty, which marks success.
    m_state = State::Ended;
    dropSocket();
    emit finished();
}

void StorageTransfer::fail(const QString &error)
{
    // Only the first failure is kept and reported.
    if (m_state == State::Ended)
        return;
    m_state = State::Ended;
    // An empty reason is replaced, so a failed transfer never shows an empty errorString(), which
    // would read as success.
    m_error = error.isEmpty() ? tr("The transfer failed") : error;
    dropSocket();
    emit finished();
}
