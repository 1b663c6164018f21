#pragma once

#include "AbstractDataLink.h"
#include "AesFileEncryption.h"
#include "WifiLinkSettings.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QStringList>

#include <chrono>

class DatagramReceiver;
class OstPacketRecombiner;
class PacketRelay;
class QTimer;
class StreamConnection;

// The transport to a board over the network. Reliable frames go over one stream to
// the board (plain TCP or TLS), unreliable ones as datagrams, optionally encrypted with
// the AES key the board hands out through the link protocol. While it is not the
// board's active link it watches itself: a stream that stays silent makes it Invalid.
// Everything runs on the thread the datalink lives on, except the reading of the
// sockets: the stream is read on a thread of its own (StreamConnection) and so are the
// datagrams (DatagramReceiver); both hand what they read over to this thread.
class WifiDatalink : public AbstractDataLink
{
    Q_OBJECT
    Q_PROPERTY(bool selfTimeoutEnabled READ selfTimeoutEnabled WRITE setSelfTimeoutEnabled)

public:
    WifiDatalink(QObject *parent, const QHostAddress &address, bool useTls, bool encryptDatagrams,
                 const WifiLinkSettings &settings = WifiLinkSettings());
    ~WifiDatalink() override;

    bool selfTimeoutEnabled() const { return m_selfTimeoutEnabled; }
    void setSelfTimeoutEnabled(bool enabled) { m_selfTimeoutEnabled = enabled; }
    bool usesTls() const { return m_useTls; }
    bool encryptsDatagrams() const { return m_encryptDatagrams; }
    int retryCount() const { return m_retryCount; }
    bool isProbing() const;
    const WifiLinkSettings &settings() const { return m_settings; }
    QString boardLocation() const override { return m_address.toString(); }
    quint64 droppedDatagrams() const override;
    // The datagram receive buffer the system granted, in bytes as it reports them; 0
    // without a datagram socket.
    int datagramReceiveBuffer() const;
    // The stream socket's descriptor while the stream is connected, -1 otherwise.
    qintptr streamSocketDescriptor() const;
    quint64 bytesArrived() const override;
    std::optional<ArrivedBytes::Clock::duration> sinceLastArrival() const override;

    // What the sockets hand in: bytes of the stream as they come, and one datagram as
    // received (decrypted here when datagrams are encrypted). Open for the fuzz
    // harness, which drives the receive path without sockets.
    void receiveStreamBytes(const QByteArray &bytes);
    void receiveDatagram(QByteArrayView datagram);

    // Whether a board address may be tried. Test runs set HALVORA_LOOPBACK_ONLY, and
    // there only loopback addresses may be reached.
    static bool mayReach(const QHostAddress &address);

public slots:
    // Creates the recombiners and the sockets and starts connecting.
    void initialise();
    void sendPacket(DatalinkChannelId channel, bool isReliable, QByteArray packet) override;
    void activeLinkTypeChanged(AbstractDataLink::LinkType linkType) override;
    // The datagram key and IV from the board; starts the probe.
    void setAesKeys(QByteArray key, QByteArray iv);
    // Stores the address while none is set (0); otherwise keeps it and returns -1.
    int setHostAddress(const QHostAddress &hostAddress);
    QHostAddress getHostAddress() const { return m_address; }
    void invalidate();
    void testSendData(qint64 bytes);

    // The stream's notifications.
    void connected();
    void disconnected();
    void hostFound();
    void stateChanged(QAbstractSocket::SocketState socketState);
    void errorOccurred(QAbstractSocket::SocketError socketError);
    void sslConnected();
    void sslErrorOccurred(const QStringList &errors, const QList<int> &codes);
    void onSelfTimeout();

signals:
    void requestAesKeys();
    void connectionSuccesful();
    // Declared for the device factory, which listens to it; the datalink never emits it.
    void aboutToBeDeleted();

private slots:
    void sendProbe();

private:
    void createStream();
    void createDatagramSocket();
    void connectStream();
    void reconnect();
    void startProbe();
    void takeDatagram(const QByteArray &bytes);
    void reportDroppedDatagrams(quint64 total);
    void takeStreamSlice();
    void scheduleStreamSlice();
    bool packetsWaiting() const override;
    QByteArray readFile(const char *relativePath) const;

    QHostAddress m_address;
    const bool m_useTls;
    const bool m_encryptDatagrams;
    const WifiLinkSettings m_settings;

    StreamConnection *m_stream = nullptr;
    // The stream is taken in by turns of the event loop, slices of it until the frames
    // waiting fill a turn; the stream connection holds what waits.
    static constexpr qint64 kStreamSliceSize = 64 * 1024;
    // How long one turn of the event loop goes on taking the stream in.
    static constexpr std::chrono::milliseconds kStreamTurn{30};
    DatagramReceiver *m_datagrams = nullptr;
    // The datagrams dropped that were logged last; they are logged once a second at most.
    quint64 m_loggedDrops = 0;
    QTimer *m_dropLogTimer = nullptr;
    OstPacketRecombiner *const m_streamRecombiner;
    OstPacketRecombiner *const m_datagramRecombiner;
    // The frames of both, on their way out as packetReceived.
    PacketRelay *const m_received;

    const AesFileEncryption m_cipher{AesFileEncryption::Aes256, AesFileEncryption::Cbc,
                                     AesFileEncryption::Pkcs7Padding};
    QByteArray m_aesKey;
    QByteArray m_aesIv;

    int m_retryCount = 0;
    QTimer *m_selfTimeoutTimer;
    QTimer *m_streamReadTimer;
    const int m_selfTimeoutInterval;
    bool m_selfTimeoutEnabled = true;
    QTimer *m_probeTimer = nullptr;
};
