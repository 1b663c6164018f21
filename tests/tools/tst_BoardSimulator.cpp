/*
 * Tests the board simulator's channel-0 link protocol and framing on their own. Host messages come
 * from hex templates, and the setActive helper recomputes their checksum after editing a field.
 * BoardFrameCodec::encode wraps them, and they are pushed into an attached link as stream bytes or
 * as datagrams. Replies turns each frameSent signal into a short line giving message type and
 * size, link and reliability, so whole conversations can be compared as string lists. Other tests
 * read BoardLinkProtocol directly for exact reply bytes, the active link, the host id and
 * heartbeat fields, after setting BoardSettings switches such as silent, refuseActivation or
 * corruption.
 */
#include "BoardCrc.h"
#include "BoardFrame.h"
#include "BoardLink.h"
#include "BoardLinkProtocol.h"
#include "BoardSimulator.h"
#include "RegisteredTest.h"

#include <QSignalSpy>
#include <QTest>

using Messages = QList<QByteArray>;

// The board simulator on its own: its codec against the byte-exact examples the
// program is also checked against, the board's side of the link protocol as a table
// of conversations, its heartbeats and its failure modes.
class tst_BoardSimulator : public QObject
{
    Q_OBJECT

    static QByteArray hex(const char *text) { return QByteArray::fromHex(text); }

    // Host messages as the program sends them, host id "A" x 31.
    static QByteArray hostHeartbeat()
    {
        // 56 bytes (0x38 in the size field): a 12-byte header, 8 bytes of fields, then 31 'A's and
        // a zero forming the 32-byte host id that activationRules reads back.
        return hex("77179645 0000 3800 00 00 0100 0000 0000 00 01 0000") + QByteArray(31, 'A') + hex("00 FFFFFFFF");
    }
    // A 12-byte header followed by a whole heartbeat as its body: 12 + 56 = 68, the 0x44 in the
    // size field.
    static QByteArray deviceInfoRequest() { return hex("0723EF26 0000 4400 00 00 0000") + hostHeartbeat(); }
    // 48 bytes (0x30): header, the 32-byte host id at bytes 12 to 43, and the link type as 16 bits
    // at byte 44.
    static QByteArray setActiveWifi()
    {
        return hex("2EB24243 0100 3000 00 00 0000") + QByteArray(31, 'A') + hex("00 0200 0000");
    }
    static QByteArray setActive(uint16_t linkType)
    {
        QByteArray m = setActiveWifi();
        // Only the low byte of the link type is written; the high byte at 45 stays zero.
        m[44] = char(linkType);
        // The checksum covers everything after its own four bytes; without recomputing it, the
        // edited message would be rejected as a wrong checksum.
        const uint32_t crc = boardCrc32(QByteArrayView(m).sliced(4));
        // Stored little-endian in bytes 0 to 3.
        for (int i = 0; i < 4; ++i)
            m[i] = char(crc >> (8 * i));
        return m;
    }
    // Version and key requests are bare 12-byte headers with no body.
    static QByteArray versionRequest() { return hex("319DBEB9 0200 0C00 00 00 0100"); }
    static QByteArray keyRequest() { return hex("27800630 0300 0C00 00 00 0000"); }

    // What the board sent back over a link: "<type>/<size>[ on <link>][ datagram]" per frame.
    struct Replies
    {
        QStringList lines;
        explicit Replies(BoardSimulator &board)
        {
            connect(&board, &BoardSimulator::frameSent, &board,
                    [this](BoardLinkType link, uint16_t channel, const QByteArray &frame, bool reliable) {
                        const QByteArray payload = frame.mid(6);
                        // Byte 4 of a message is its type and the payload size follows, so a
                        // heartbeat reads "0/56". Anything shorter than a 12-byte header, or on
                        // another channel, shows only as "ch<n>".
                        QString line = channel == 0 && payload.size() >= 12
                                           ? QStringLiteral("%1/%2").arg(uint8_t(payload[4])).arg(payload.size())
                                           : QStringLiteral("ch%1").arg(channel);
                        if (link == BoardLinkType::WiFi)
                            line += " on wifi";
                        if (!reliable)
                            line += " datagram";
                        lines << line;
                    });
        }
    };

private slots:
    void checksumCheckValue()
    {
        QCOMPARE(boardCrc32("123456789"), 0x0376E6E7u);
        // Passing the CRC of "1234" as the second argument continues the running checksum, so the
        // split input gives the same value as the whole one.
        QCOMPARE(boardCrc32("56789", boardCrc32("1234")), 0x0376E6E7u);
    }

    void messagesAreByteExact()
    {
        // Fixed settings make every reply deterministic; comparing toHex(' ') strings makes a
        // mismatch print readable bytes.
        BoardSettings settings;
        settings.serialNumber = "SIM0001";
        settings.extendedDeviceType = 12;
        settings.datagramKey = hex("000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F");
        settings.datagramIv = hex("000102030405060708090A0B0C0D0E0F");
        BoardSimulator board(settings);
        BoardLinkProtocol *protocol = board.linkProtocol();

        QCOMPARE(protocol->setActiveReply(2, true).toHex(' '),
                 (hex("FACA21D5 0100 3000 00 00 0100") + QByteArray(32, '\0') + hex("0200 0100")).toHex(' '));
        QCOMPARE(protocol->keysReply().toHex(' '),
                 (hex("BDBEAD90 0300 3C00 00 00 0100") + settings.datagramKey + settings.datagramIv).toHex(' '));
        // The version reply is byte-for-byte the same as the host's version request.
        QCOMPARE(protocol->versionReply().toHex(' '), versionRequest().toHex(' '));

        BoardLink *usb = board.attachLink(BoardLinkType::USB);
        // Activating USB first makes the heartbeat below report USB as the active link.
        usb->receiveStream(BoardFrameCodec::encode(0, setActive(1)));
        QCOMPARE(protocol->activeLink(), BoardLinkType::USB);
        QCOMPARE(protocol->heartbeat(BoardLinkType::USB).toHex(' '),
                 (hex("A303A224 0000 3800 00 00 0100 0000 0100 00 01 0100 53494D30303031") + QByteArray(25, '\0')
                  + hex("0C000000"))
                     .toHex(' '));
    }

    void frameReaderFindsFramesAfterGarbage()
    {
        BoardFrameReader reader;
        const QByteArray frame = BoardFrameCodec::encode(3, "xyz");
        // Three garbage bytes plus only 4 bytes of the frame: nothing complete yet, so no frame is
        // returned and the partial bytes are kept.
        QCOMPARE(reader.feed(hex("0011CD") + frame.left(4)).size(), 0);
        // "ABCD0100FFFF" is 6 bytes between frames whose first two are the frame magic reversed,
        // so they are skipped rather than read as a header; skippedBytes totals 3 + 6.
        const QList<BoardFrame> frames = reader.feed(frame.mid(4) + hex("ABCD0100FFFF") + frame);
        QCOMPARE(frames.size(), 2);
        QCOMPARE(frames[0].channel, uint16_t(3));
        QCOMPARE(frames[1].payload, QByteArray("xyz"));
        QCOMPARE(reader.skippedBytes(), 3 + 6);
    }

    void conversations_data()
    {
        QTest::addColumn<Messages>("messages");
        QTest::addColumn<bool>("datagrams");
        QTest::addColumn<QStringList>("replies");
        QTest::addColumn<int>("rejected");

        QTest::newRow("device information request")
            << Messages{deviceInfoRequest()} << false << QStringList{"0/56"} << 0;
        QTest::newRow("host heartbeat needs no answer") << Messages{hostHeartbeat()} << false << QStringList() << 0;
        QTest::newRow("set active for a link that is there")
            << Messages{setActive(1)} << false << QStringList{"1/48"} << 0;
        // Set active is answered with a 48-byte type-1 reply even for link type 0.
        QTest::newRow("set active none") << Messages{setActive(0)} << false << QStringList{"1/48"} << 0;
        // A request that came in as a datagram is answered as a datagram.
        QTest::newRow("version request as a datagram")
            << Messages{versionRequest()} << true << QStringList{"2/12 datagram"} << 0;
        QTest::newRow("key request") << Messages{keyRequest()} << false << QStringList{"3/60"} << 0;
        QTest::newRow("wrong checksum") << Messages{[] {
            QByteArray m = deviceInfoRequest();
            // Byte 40 lies inside the embedded heartbeat's host id (bytes 32 to 62 of this
            // message), so only the checksum stops matching.
            m[40] = 'B';
            return m;
        }()} << false << QStringList() << 1;
        // The first 60 bytes keep the header, whose size field still says 68.
        QTest::newRow("size field disagrees") << Messages{deviceInfoRequest().left(60)} << false << QStringList() << 1;
        QTest::newRow("shorter than a header") << Messages{hex("0102")} << false << QStringList() << 1;
    }
    void conversations()
    {
        QFETCH(Messages, messages);
        QFETCH(bool, datagrams);
        QFETCH(QStringList, replies);
        QFETCH(int, rejected);

        BoardSimulator board;
        Replies sent(board);
        BoardLink *usb = board.attachLink(BoardLinkType::USB);
        for (const QByteArray &message : messages) {
            const QByteArray frame = BoardFrameCodec::encode(0, message);
            if (datagrams)
                usb->receiveDatagram(frame);
            else
                usb->receiveStream(frame);
        }
        QCOMPARE(sent.lines, replies);
        QCOMPARE(board.linkProtocol()->rejectedMessages(), rejected);
        // Rejected messages are counted but never reach hostMessages.
        QCOMPARE(board.linkProtocol()->hostMessages().size(), messages.size() - rejected);
    }

    void activationRules_data()
    {
        QTest::addColumn<bool>("refuse");
        QTest::addColumn<bool>("wifiAttached");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("accepted") << false << true << true;
        QTest::newRow("refused by switch") << true << true << false;
        QTest::newRow("refused without such a link") << false << false << false;
    }
    void activationRules()
    {
        QFETCH(bool, refuse);
        QFETCH(bool, wifiAttached);
        QFETCH(bool, accepted);
        BoardSimulator board;
        board.settings().refuseActivation = refuse;
        QSignalSpy frames(&board, &BoardSimulator::frameSent);
        BoardLink *usb = board.attachLink(BoardLinkType::USB);
        if (wifiAttached)
            board.attachLink(BoardLinkType::WiFi);
        // The activation arrives on USB but asks for WiFi, so acceptance also depends on a WiFi
        // link being attached.
        usb->receiveStream(BoardFrameCodec::encode(0, setActiveWifi()));
        QCOMPARE(frames.count(), 1);
        // Argument 2 of frameSent is the frame; mid(6) drops the frame header to leave the link
        // message.
        const QByteArray reply = frames[0][2].toByteArray().mid(6);
        // Bytes 44 and 45 echo the requested link type and byte 46 is 01 when accepted, 00 when
        // refused.
        QCOMPARE(reply.mid(44, 3).toHex(), accepted ? QByteArray("020001") : QByteArray("020000"));
        QCOMPARE(board.linkProtocol()->activeLink(), accepted ? BoardLinkType::WiFi : BoardLinkType::None);
        if (accepted)
            QCOMPARE(board.linkProtocol()->hostId(), QByteArray(31, 'A') + '\0');
    }

    void heartbeatFields_data()
    {
        QTest::addColumn<int>("activeLink");
        QTest::addColumn<bool>("reportInactive");
        QTest::addColumn<QByteArray>("flagAndInterface"); // bytes 17 to 19
        // With no active link, the interface field names the link the heartbeat goes out on (WiFi
        // here); otherwise it names the active link. reportActiveLinkInactive clears only the
        // flag.
        QTest::newRow("no link active: the link it is sent on, not active") << 0 << false << hex("00 0200");
        QTest::newRow("USB active") << 1 << false << hex("01 0100");
        QTest::newRow("USB active, reported inactive") << 1 << true << hex("00 0100");
    }
    void heartbeatFields()
    {
        QFETCH(int, activeLink);
        QFETCH(bool, reportInactive);
        QFETCH(QByteArray, flagAndInterface);
        BoardSimulator board;
        BoardLink *usb = board.attachLink(BoardLinkType::USB);
        board.attachLink(BoardLinkType::WiFi);
        if (activeLink)
            usb->receiveStream(BoardFrameCodec::encode(0, setActive(uint16_t(activeLink))));
        // The switch is set after activation and affects only how the heartbeat is built.
        board.settings().reportActiveLinkInactive = reportInactive;
        const QByteArray heartbeat = board.linkProtocol()->heartbeat(BoardLinkType::WiFi);
        QCOMPARE(heartbeat.mid(17, 3).toHex(), flagAndInterface.toHex());
    }

    void heartbeatsGoOnLinksTheHostSpokeOn()
    {
        BoardSettings settings;
        // A 10 ms interval lets the QTRY loops below see several heartbeats quickly.
        settings.heartbeatInterval = std::chrono::milliseconds(10);
        BoardSimulator board(settings);
        Replies sent(board);
        BoardLink *usb = board.attachLink(BoardLinkType::USB);
        BoardLink *wifi = board.attachLink(BoardLinkType::WiFi);
        board.attachLink(BoardLinkType::WiFi); // a second connection the host never uses
        usb->receiveStream(BoardFrameCodec::encode(0, hostHeartbeat()));
        wifi->receiveStream(BoardFrameCodec::encode(0, hostHeartbeat()));
        // QTRY_VERIFY keeps running the event loop until the condition holds or its timeout
        // passes, which gives the heartbeat timers time to fire.
        QTRY_VERIFY(sent.lines.count("0/56") >= 5 && sent.lines.count("0/56 on wifi") >= 5);
        // Both links that heard the host get heartbeats at about the same rate.
        QVERIFY(qAbs(sent.lines.count("0/56") - sent.lines.count("0/56 on wifi")) <= 2);

        board.detachLink(wifi);
        // Cleared after detaching, so only heartbeats sent from now on are counted.
        sent.lines.clear();
        QTRY_VERIFY(sent.lines.count("0/56") >= 3);
        QVERIFY(!sent.lines.contains("0/56 on wifi"));
    }

    void silentBoardSendsNothing()
    {
        BoardSimulator board;
        board.settings().silent = true;
        QSignalSpy frames(&board, &BoardSimulator::frameSent);
        BoardLink *usb = board.attachLink(BoardLinkType::USB);
        usb->receiveStream(BoardFrameCodec::encode(0, deviceInfoRequest()));
        QCOMPARE(frames.count(), 0);
        // A silent board still records the request it received.
        QCOMPARE(board.linkProtocol()->hostMessages().size(), 1);
    }

    void corruptions_data()
    {
        QTest::addColumn<int>("corruption");
        QTest::addColumn<QByteArray>("frameStart"); // the first 6 bytes of the sent frame
        QTest::addColumn<int>("payloadSize");
        QTest::addColumn<bool>("checksumValid");
        // The frame header is the magic CDAB, channel 0000 and the whole frame's length: 3E00 = 62
        // = 6 + 56.
        QTest::newRow("none") << int(FrameCorruption::None) << hex("CDAB00003E00") << 56 << true;
        QTest::newRow("wrong magic") << int(FrameCorruption::WrongMagic) << hex("ABCD00003E00") << 56 << true;
        // The length field becomes 0x0401 = 1025 while 56 payload bytes are still sent.
        QTest::newRow("length out of range")
            << int(FrameCorruption::OversizeLength) << hex("CDAB00000104") << 56 << true;
        QTest::newRow("wrong checksum") << int(FrameCorruption::WrongChecksum) << hex("CDAB00003E00") << 56 << false;
        // Truncation shortens the frame to 0x22 = 34 = 6 + 28 and rewrites the message's own size
        // field to 28 to match.
        QTest::newRow("truncated message")
            << int(FrameCorruption::TruncatedMessage) << hex("CDAB00002200") << 28 << true;
    }
    void corruptions()
    {
        QFETCH(int, corruption);
        QFETCH(QByteArray, frameStart);
        QFETCH(int, payloadSize);
        QFETCH(bool, checksumValid);
        BoardSimulator board;
        board.settings().corruption = FrameCorruption(corruption);
        QSignalSpy frames(&board, &BoardSimulator::frameSent);
        board.attachLink(BoardLinkType::USB)->receiveStream(BoardFrameCodec::encode(0, deviceInfoRequest()));
        QCOMPARE(frames.count(), 1);
        const QByteArray frame = frames[0][2].toByteArray();
        QCOMPARE(frame.left(6).toHex(), frameStart.toHex());
        const QByteArray payload = frame.mid(6);
        QCOMPARE(payload.size(), payloadSize);
        // Bytes 6 and 7 of the message hold its size little-endian, and it must agree with the
        // bytes actually sent.
        QCOMPARE(uint8_t(payload[6]) | (uint8_t(payload[7]) << 8), payloadSize);
        const uint32_t crc = boardCrc32(QByteArrayView(payload).sliced(4));
        // The CRC's in-memory bytes are compared with the first four bytes of the message.
        const bool valid = QByteArray(reinterpret_cast<const char *>(&crc), 4) == payload.left(4);
        QCOMPARE(valid, checksumValid);
    }
};

HALVORA_TEST_GUILESS_MAIN(tst_BoardSimulator)
#include "tst_BoardSimulator.moc"
