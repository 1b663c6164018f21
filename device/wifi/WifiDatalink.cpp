#include "WifiDatalink.h"

#include "DatagramReceiver.h"
#include "DatalinkCommChannel.h"
#include "ErrorHandler.h"
#include "OstPacketRecombiner.h"
#include "PacketFrame.h"
#include "PacketRelay.h"
#include "RegularFile.h"
#include "StreamConnection.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QLoggingCategory>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTimer>

#include <atomic>

Q_LOGGING_CATEGORY(lcWifiDatalink, "Device.WifiDatalink")

namespace {

// What a stream socket error does to the link.
enum class ErrorAction { None, Reconnect, Invalidate };

struct StreamErrorRule
{
    const char *logged; // nullptr: nothing is logged
    ErrorAction action;
};

StreamErrorRule streamErrorRule(QAbstractSocket::SocketError error)
{
    using E = QAbstractSocket;
    switch (error) {
    case E::UnknownSocketError:
        return {"No implementation for socket error", ErrorAction::Invalidate};
    case E::ConnectionRefusedError:
        return {"ConnectionRefusedError", ErrorAction::Reconnect};
    case E::RemoteHostClosedError:
        return {"RemoteHostClosedError", ErrorAction::Invalidate};
    case E::HostNotFoundError:
        return {"HostNotFoundError", ErrorAction::Invalidate};
    case E::SocketAccessError:
        return {"SocketAccessError", ErrorAction::Invalidate};
    case E::SocketResourceError:
        return {"SocketResourceError", ErrorAction::Invalidate};
    case E::SocketTimeoutError:
        return {"SocketTimeoutError", ErrorAction::Invalidate};
    case E::DatagramTooLargeError:
        return {nullptr, ErrorAction::None};
    case E::NetworkError:
        return {"NetworkError", ErrorAction::Invalidate};
    case E::AddressInUseError:
        return {"AddressInUseError", ErrorAction::Invalidate};
    case E::SocketAddressNotAvailableError:
        return {"SocketAddressNotAvailableError", ErrorAction::Invalidate};
    case E::UnsupportedSocketOperationError:
        return {"UnsupportedSocketOperationError", ErrorAction::Invalidate};
    case E::UnfinishedSocketOperationError:
        return {"UnfinishedSocketOperationError", ErrorAction::None};
    case E::ProxyAuthenticationRequiredError:
    case E::ProxyConnectionRefusedError:
    case E::ProxyConnectionClosedError:
    case E::ProxyConnectionTimeoutError:
    case E::ProxyNotFoundError:
    case E::ProxyProtocolError:
        return {"Proxy Error", ErrorAction::None};
    case E::SslHandshakeFailedError:
        return {"SslHandshakeFailedError", ErrorAction::Reconnect};
    case E::OperationError:
        return {"OperationError", ErrorAction::None};
    case E::SslInternalError:
        return {"SslInternalError", ErrorAction::Invalidate};
    case E::SslInvalidUserDataError:
        return {"SslInvalidUserDataError", ErrorAction::Invalidate};
    case E::TemporaryError:
        return {"TemporaryError", ErrorAction::None};
    }
    return {"No implementation for socket error", ErrorAction::None};
}

} // namespace

WifiDatalink::WifiDatalink(QObject *parent, const QHostAddress &address, bool useTls, bool encryptDatagrams,
                           const WifiLinkSettings &settings)
    : AbstractDataLink(WiFi, parent)
    , m_address(address)
    , m_useTls(useTls)
    , m_encryptDatagrams(encryptDatagrams)
    , m_settings(settings)
    , m_streamRecombiner(new OstPacketRecombiner(this))
    , m_datagramRecombiner(new OstPacketRecombiner(this))
    , m_received(new PacketRelay(this))
    , m_selfTimeoutTimer(new QTimer(this))
    , m_streamReadTimer(new QTimer(this))
    , m_selfTimeoutInterval(int(settings.selfTimeout.count()))
{
    connect(m_selfTimeoutTimer, &QTimer::timeout, this, &WifiDatalink::onSelfTimeout);
    // A timer, not a queued call: a chain of queued calls would keep the thread's
    // timers waiting.
    m_streamReadTimer->setSingleShot(true);
    m_streamReadTimer->setInterval(0);
    connect(m_streamReadTimer, &QTimer::timeout, this, &WifiDatalink::takeStreamSlice);
    // One recombiner for each direction of reception; they take bytes before any
    // socket exists (see receiveStreamBytes). Their frames leave from the event loop,
    // in the order they came, whichever way.
    for (OstPacketRecombiner *recombiner : {m_streamRecombiner, m_datagramRecombiner})
        connect(recombiner, &OstPacketRecombiner::packetReady, m_received, &PacketRelay::append);
    connect(m_received, &PacketRelay::packetReady, this, &AbstractDataLink::packetReceived);
    connect(m_received, &PacketRelay::lostHere, this, &AbstractDataLink::datagramsLostHere);
    connect(m_received, &PacketRelay::receivedAt, this, &AbstractDataLink::packetReceivedAt);
    connect(m_received, &PacketRelay::drained, this, &WifiDatalink::scheduleStreamSlice);
}

WifiDatalink::~WifiDatalink()
{
    qCDebug(lcWifiDatalink) << "Destruct  Wi-Fi datalink";
    // What was written last, such as a board object's goodbye, goes out before the
    // connection closes; the socket would drop it with itself. A link that is going
    // away reports nothing more of its stream.
    if (m_stream)
        m_stream->close(QDeadlineTimer(m_settings.closingFlushLimit));
    // The datagram receiver, a child, ends its thread as it goes.
    qCDebug(lcWifiDatalink) << "Wi-Fi datalink destructed";
}

bool WifiDatalink::mayReach(const QHostAddress &address)
{
    if (!qEnvironmentVariableIsSet("HALVORA_LOOPBACK_ONLY"))
        return true;
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4); // also reads IPv4-mapped IPv6 addresses
    return address.isNull() || address.isLoopback() || (isV4 && (v4 >> 24) == 127);
}

bool WifiDatalink::isProbing() const
{
    return m_probeTimer && m_probeTimer->isActive();
}

void WifiDatalink::initialise()
{
    if (!mayReach(m_address))
        qFatal("Refusing to reach the board address %s: this run may reach loopback addresses only",
               qPrintable(m_address.toString()));

    createStream();
    createDatagramSocket();
}

QByteArray WifiDatalink::readFile(const char *relativePath) const
{
    const QDir folder(m_settings.certificateFolder.isEmpty() ? QDir::currentPath() : m_settings.certificateFolder);
    // A certificate or key of a few kilobytes.
    constexpr qint64 maximumSize = 1024 * 1024;
    const QString path = folder.filePath(QString::fromLatin1(relativePath));
    const regularfile::Content content = regularfile::read(path, maximumSize);
    if (content.missing)
        qCDebug(lcWifiDatalink) << "No TLS file" << path;
    else if (!content.error.isEmpty())
        qCWarning(lcWifiDatalink).noquote() << "Leaving out the TLS file:" << content.error;
    return content.bytes;
}

void WifiDatalink::createStream()
{
    StreamConnection::Tls tls;
    tls.enabled = m_useTls;
    if (m_useTls) {
        if (!QSslSocket::supportsSsl()) {
            qCDebug(lcWifiDatalink) << "OpenSSL is not available on this system";
            return;
        }
        // The key's algorithm is not fixed: RSA first, then elliptic curves.
        if (const QByteArray keyPem = readFile(WifiLinkSettings::PrivateKeyFile); !keyPem.isEmpty()) {
            tls.privateKey = QSslKey(keyPem, QSsl::Rsa, QSsl::Pem);
            if (tls.privateKey.isNull())
                tls.privateKey = QSslKey(keyPem, QSsl::Ec, QSsl::Pem);
            if (tls.privateKey.isNull())
                qCWarning(lcWifiDatalink) << "The TLS private key cannot be read";
        }
        if (const QByteArray certificatePem = readFile(WifiLinkSettings::CertificateFile); !certificatePem.isEmpty()) {
            const QList<QSslCertificate> certificates = QSslCertificate::fromData(certificatePem, QSsl::Pem);
            if (certificates.isEmpty())
                qCWarning(lcWifiDatalink) << "The TLS certificate cannot be read";
            else
                tls.certificate = certificates.first();
        }
    }
    m_stream = new StreamConnection(tls, this);
    connect(m_stream, &StreamConnection::bytesReady, this, &WifiDatalink::scheduleStreamSlice);
    connect(m_stream, &StreamConnection::connected, this,
            m_useTls ? &WifiDatalink::sslConnected : &WifiDatalink::connected);
    if (m_useTls) {
        connect(m_stream, &StreamConnection::encrypted, this, &WifiDatalink::connected);
        connect(m_stream, &StreamConnection::encrypted, this, &WifiDatalink::connectionSuccesful);
    }
    connect(m_stream, &StreamConnection::disconnected, this, &WifiDatalink::disconnected);
    connect(m_stream, &StreamConnection::hostFound, this, &WifiDatalink::hostFound);
    connect(m_stream, &StreamConnection::stateChanged, this, &WifiDatalink::stateChanged);
    connect(m_stream, &StreamConnection::errorOccurred, this, &WifiDatalink::errorOccurred);
    connect(m_stream, &StreamConnection::sslErrors, this, &WifiDatalink::sslErrorOccurred);
    connect(m_stream, &StreamConnection::writeFailed, this, [this](qint64 written, qint64) {
        setState(Invalid);
        qCDebug(lcWifiDatalink) << "Wi-Fi write error:" << written;
    });
    connectStream();
}

void WifiDatalink::connectStream()
{
    // A connection attempt that hangs is timed out like a handshake that does.
    m_selfTimeoutTimer->start(2 * m_selfTimeoutInterval);
    m_stream->connectToHost(m_address, m_settings.streamPort);
}

void WifiDatalink::createDatagramSocket()
{
    m_datagrams = new DatagramReceiver(this);
    connect(m_datagrams, &DatagramReceiver::datagramsReceived, this,
            [this](const QList<QByteArray> &datagrams, const QList<PacketReceivedAt> &receivedAt) {
                // Each packet goes on with when its datagram reached this computer: the
                // program may read it long after, when it is busy.
                for (qsizetype i = 0; i < datagrams.size(); ++i) {
                    m_received->setReceivedAt(i < receivedAt.size() ? std::optional(receivedAt[i]) : std::nullopt);
                    receiveDatagram(datagrams[i]);
                }
                m_received->setReceivedAt(std::nullopt);
            });
    // Datagrams are best effort: their errors never act on the stream or the state. A
    // board whose datagram port is closed answers with "port unreachable", which reads
    // as a refused connection.
    connect(m_datagrams, &DatagramReceiver::receiveError, this,
            [](const QString &message) { qCDebug(lcWifiDatalink) << "Datagram socket error:" << message; });
    connect(m_datagrams, &DatagramReceiver::datagramsDropped, this, &WifiDatalink::reportDroppedDatagrams);
    connect(m_datagrams, &DatagramReceiver::lostBeforeNext, m_received, &PacketRelay::appendLoss);
    QString error;
    const bool opened = m_datagrams->open(m_address, m_settings.datagramPort, m_settings.localDatagramPort, &error);
    if (!error.isEmpty())
        qCWarning(lcWifiDatalink).noquote() << "Datagram socket:" << error;
    if (!opened)
        return;
    if (const QString others = m_datagrams->otherReceivers(); !others.isEmpty()) {
        ErrorHandler::instance()->addMessage(
            halvora::ErrorLevel::Warning, AbstractNotification::Device, tr("Board's stream received elsewhere"),
            tr("Another program on this computer receives the board's stream on port %1 (%2). This program asks "
               "the board for its stream on port %3; where the board keeps to the other program, the charts here "
               "stay empty.")
                .arg(QString::number(m_settings.localDatagramPort), others, QString::number(m_datagrams->localPort())),
            boardLocation(), QDateTime::currentDateTimeUtc());
    }
    // The kernel reports twice what it holds for datagrams. Its limit is the same for
    // every link: the log says it once, not at every attempt to reach a lost board.
    const int granted = m_datagrams->receiveBufferSize() / 2;
    static std::atomic<bool> smallBufferTold{false};
    if (granted < DatagramReceiver::RequestedReceiveBuffer && !smallBufferTold.exchange(true))
        qCWarning(lcWifiDatalink).noquote()
            << QStringLiteral("The system holds %1 KiB of datagrams for the board, of the %2 KiB asked for: a fast "
                              "stream may lose samples (the limit is net.core.rmem_max)")
                   .arg(granted / 1024)
                   .arg(DatagramReceiver::RequestedReceiveBuffer / 1024);
    else
        qCDebug(lcWifiDatalink) << "Datagram receive buffer:" << granted / 1024 << "KiB";
    if (!m_encryptDatagrams)
        startProbe();
}

quint64 WifiDatalink::droppedDatagrams() const
{
    return m_datagrams ? m_datagrams->droppedDatagrams() : 0;
}

int WifiDatalink::datagramReceiveBuffer() const
{
    return m_datagrams ? m_datagrams->receiveBufferSize() : 0;
}

qintptr WifiDatalink::streamSocketDescriptor() const
{
    return m_stream ? m_stream->socketDescriptor() : -1;
}

quint64 WifiDatalink::bytesArrived() const
{
    return m_stream ? m_stream->bytesArrived() : AbstractDataLink::bytesArrived();
}

std::optional<ArrivedBytes::Clock::duration> WifiDatalink::sinceLastArrival() const
{
    return m_stream ? m_stream->sinceLastArrival() : AbstractDataLink::sinceLastArrival();
}

bool WifiDatalink::packetsWaiting() const
{
    return !m_received->isEmpty();
}

void WifiDatalink::reportDroppedDatagrams(quint64 total)
{
    emit datagramsDropped(total);
    if (m_dropLogTimer && m_dropLogTimer->isActive())
        return;
    qCWarning(lcWifiDatalink) << "Datagrams lost before they were read:" << total - m_loggedDrops << "," << total
                              << "in all";
    m_loggedDrops = total;
    // The next loss is logged a second later at the earliest, then with all since.
    if (!m_dropLogTimer) {
        m_dropLogTimer = new QTimer(this);
        m_dropLogTimer->setSingleShot(true);
        connect(m_dropLogTimer, &QTimer::timeout, this, [this] {
            if (const quint64 now = droppedDatagrams(); now != m_loggedDrops)
                reportDroppedDatagrams(now);
        });
    }
    m_dropLogTimer->start(1000);
}

void WifiDatalink::startProbe()
{
    if (!m_probeTimer) {
        m_probeTimer = new QTimer(this);
        connect(m_probeTimer, &QTimer::timeout, this, &WifiDatalink::sendProbe);
    }
    m_probeTimer->start(m_settings.probeInterval);
}

void WifiDatalink::sendProbe()
{
    QByteArray request;
    DatalinkCommChannel::appendVersionRequest(request);
    if (const std::optional<QByteArray> frame = PacketFrame::build(0, request))
        sendPacket(0, false, *frame);
}

void WifiDatalink::sendPacket(DatalinkChannelId, bool isReliable, QByteArray packet)
{
    if (isReliable) {
        // A write the socket refuses makes the link Invalid (writeFailed).
        if (m_stream)
            m_stream->write(packet);
        return;
    }
    if (!m_datagrams || !m_datagrams->isOpen())
        return;
    QByteArray datagram = packet;
    if (m_encryptDatagrams) {
        datagram = m_cipher.encode(packet, m_aesKey, m_aesIv);
        if (datagram.isEmpty()) {
            qCDebug(lcWifiDatalink) << "No datagram key yet: a frame of" << packet.size() << "bytes is dropped";
            return;
        }
    }
    if (QString error; !m_datagrams->send(datagram, &error))
        qCDebug(lcWifiDatalink) << "Datagram not sent:" << error;
}

void WifiDatalink::activeLinkTypeChanged(AbstractDataLink::LinkType linkType)
{
    if (linkType == WiFi)
        emit requestAesKeys();
}

void WifiDatalink::setAesKeys(QByteArray key, QByteArray iv)
{
    m_aesKey = key;
    m_aesIv = iv;
    startProbe();
}

int WifiDatalink::setHostAddress(const QHostAddress &hostAddress)
{
    if (!m_address.isNull())
        return -1;
    m_address = hostAddress;
    return 0;
}

void WifiDatalink::invalidate()
{
    setState(Invalid);
}

void WifiDatalink::testSendData(qint64) {}

void WifiDatalink::connected()
{
    qCDebug(lcWifiDatalink) << "Connected";
    m_retryCount = 0;
    setState(Connected);
}

void WifiDatalink::disconnected()
{
    qCDebug(lcWifiDatalink) << "Disconnected";
    setState(NotAvailable);
}

void WifiDatalink::hostFound()
{
    qCDebug(lcWifiDatalink) << "Host Found";
}

void WifiDatalink::stateChanged(QAbstractSocket::SocketState socketState)
{
    qCDebug(lcWifiDatalink) << socketState;
}

void WifiDatalink::errorOccurred(QAbstractSocket::SocketError socketError)
{
    const StreamErrorRule rule = streamErrorRule(socketError);
    if (rule.logged)
        qCDebug(lcWifiDatalink) << rule.logged;
    switch (rule.action) {
    case ErrorAction::Reconnect:
        reconnect();
        break;
    case ErrorAction::Invalidate:
        setState(Invalid);
        break;
    case ErrorAction::None:
        break;
    }
}

void WifiDatalink::reconnect()
{
    ++m_retryCount;
    if (m_retryCount > 5)
        setState(Invalid);
    // The socket reporting the error may not take a new connection from within its
    // own notification, so the new attempt starts from the event loop.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_stream)
                connectStream();
        },
        Qt::QueuedConnection);
}

void WifiDatalink::sslConnected()
{
    // The stream thread starts the handshake.
    m_selfTimeoutTimer->start(2 * m_selfTimeoutInterval);
    qCDebug(lcWifiDatalink) << "Connected with TCP, wait for encryption";
}

void WifiDatalink::sslErrorOccurred(const QStringList &errors, const QList<int> &codes)
{
    // No certificate error stops the handshake (the stream thread ignored them); each one
    // is logged.
    for (qsizetype i = 0; i < errors.size(); ++i) {
        qCDebug(lcWifiDatalink).noquote() << errors.at(i);
        if (codes.value(i) < -1 || codes.value(i) > 36)
            qCDebug(lcWifiDatalink) << "Unknown SSL Socket Error";
    }
}

void WifiDatalink::takeStreamSlice()
{
    if (!m_stream)
        return;
    // A board may send faster than the program takes its messages in. A turn takes
    // slices of the stream until their frames fill what the relay hands on at once,
    // hands them on, and goes on so for up to kStreamTurn: a busy window's thread gets
    // few turns (each frame it draws may hold it for a long time), and a turn that
    // took a slice only would bring a download down to a slice per frame drawn. What
    // is not taken in yet waits in the stream connection and, past its limit, on the
    // board.
    const QPointer<WifiDatalink> alive(this);
    QElapsedTimer turn;
    turn.start();
    do {
        while (!m_received->isBacklogged()) {
            const QByteArray slice = m_stream->take(kStreamSliceSize);
            if (slice.isEmpty())
                break;
            receiveStreamBytes(slice);
        }
        m_received->handOnNow();
        // A receiver may have ended the link.
        if (!alive)
            return;
    } while (m_stream->bytesWaiting() > 0 && turn.elapsed() < kStreamTurn.count());
    scheduleStreamSlice();
}

void WifiDatalink::scheduleStreamSlice()
{
    if (m_stream && m_stream->bytesWaiting() > 0 && !m_received->isBacklogged() && !m_streamReadTimer->isActive())
        m_streamReadTimer->start();
}

void WifiDatalink::receiveStreamBytes(const QByteArray &bytes)
{
    m_selfTimeoutTimer->start(m_selfTimeoutInterval);
    countTakenIn(bytes.size());
    m_streamRecombiner->rawDataReady(bytes);
}

void WifiDatalink::receiveDatagram(QByteArrayView datagram)
{
    if (!m_encryptDatagrams) {
        takeDatagram(datagram.toByteArray());
        return;
    }
    if (datagram.isEmpty() || datagram.size() % AesFileEncryption::kBlockSize != 0) {
        qCDebug(lcWifiDatalink) << "Dropped a datagram of" << datagram.size()
                                << "bytes: not a whole number of cipher blocks";
        return;
    }
    // Every datagram starts from the same IV; the padding stays for the recombiner.
    const QByteArray plain = m_cipher.decode(QByteArray::fromRawData(datagram.data(), datagram.size()), m_aesKey,
                                             m_aesIv);
    if (plain.isEmpty()) {
        qCDebug(lcWifiDatalink) << "Dropped a datagram that came before the datagram key";
        return;
    }
    takeDatagram(plain);
}

void WifiDatalink::takeDatagram(const QByteArray &bytes)
{
    // A datagram holds whole frames: whatever was left of the one before (padding
    // that does not start with a zero byte) must not spoil this one's header.
    m_datagramRecombiner->clearBuffer();
    if (m_datagramRecombiner->rawDataReady(bytes) != -1 && m_probeTimer)
        m_probeTimer->stop();
}

void WifiDatalink::onSelfTimeout()
{
    if (!m_selfTimeoutEnabled)
        return;
    setState(Invalid);
    qCDebug(lcWifiDatalink) << "[WifiDatalink] self timeOut for wifi, connection is set to Invalid";
}
