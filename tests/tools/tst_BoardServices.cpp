/*
 * Tests the simulator's control channel (1) and error channel (6) on their own, with no channel-0
 * link traffic in the comparisons. Each test builds a fresh Board, changes fault switches on the
 * service if it needs to, then passes one encoded frame through the USB link with hostSends. It
 * compares the payloads recorded by the frameSent handler, as "<channel>:<hex>" strings, with the
 * expected list. Expected control replies come from BoardControlChannel::message through
 * controlReply, so the tests check the response code and payload the channel picks rather than its
 * header layout. Requests that must be rejected as malformed are paired with QTest::ignoreMessage,
 * so their warnings count as expected.
 */
#include "BoardControlChannel.h"
#include "BoardCrc.h"
#include "BoardErrorChannel.h"
#include "BoardFrame.h"
#include "BoardLink.h"
#include "BoardSimulator.h"
#include "RegisteredTest.h"
#include "TestBytes.h"

#include <QRegularExpression>
#include <QTest>

// QTest data columns and QFETCH need a registered metatype, so without this ControlReplyFault
// could not be a column in controlRepliesFailOnRequest_data.
Q_DECLARE_METATYPE(ControlReplyFault)

namespace {

// A board with one USB link that records the payloads it sends back, by channel.
struct Board
{
    BoardSimulator board;
    // Members initialise in declaration order, so board must stay declared above link for
    // attachLink to run on a constructed simulator.
    BoardLink *link = board.attachLink(BoardLinkType::USB);
    QList<QByteArray> sent;

    Board()
    {
        QObject::connect(&board, &BoardSimulator::frameSent, &board,
                         [this](BoardLinkType, uint16_t channel, const QByteArray &frame, bool) {
                             // Channel-0 frames (link-protocol traffic such as heartbeats) are
                             // dropped so only service replies are compared; mid(6) strips the
                             // 6-byte frame header and keeps the payload.
                             if (channel != 0)
                                 sent << QByteArray::number(channel) + ":" + frame.mid(6).toHex();
                         });
    }

    void hostSends(uint16_t channel, const QByteArray &payload)
    {
        // The host's bytes arrive as a stream on the USB link, exactly as a framed request would
        // over the wire.
        link->receiveStream(BoardFrameCodec::encode(channel, payload));
    }
    // Services are looked up by channel number; qobject_cast yields null if the channel there is
    // not of the expected type.
    BoardControlChannel *control() const { return qobject_cast<BoardControlChannel *>(board.channel(1)); }
    BoardErrorChannel *errors() const { return qobject_cast<BoardErrorChannel *>(board.channel(6)); }
};

QByteArray controlReply(uint16_t command, uint8_t response, const QByteArray &payload = QByteArray())
{
    // Builds the expected line in the same "1:<hex>" form that Board::sent records.
    return "1:" + BoardControlChannel::message(command, response, payload).toHex();
}

QByteArray sealedLast(const QByteArray &record)
{
    // Appends the record's CRC-32 in little-endian order after the record; board info 2 expects it
    // in front instead (see its rows).
    return record + le32(boardCrc32(record));
}

} // namespace

// The board simulator's control and error services on their own: how they check
// what the host sends, and the bytes of their failing replies.
class tst_BoardServices : public QObject
{
    Q_OBJECT

private slots:
    void controlChecksRequests_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QList<QByteArray>>("replies");

        // 16-byte zero-padded name, a 4-byte length (4, the length of "ZB-1") and the 4-byte
        // marker: 24 bytes, or 28 once sealed.
        const QByteArray serial = QByteArray("ZB-1").leftJustified(16, '\0') + le32(4) + le32(0x0013BA38);
        QTest::newRow("fuse serial accepted")
            << BoardControlChannel::message(3, 0, sealedLast(serial)) << QList<QByteArray>{controlReply(3, 2)};
        QByteArray badCrc = sealedLast(serial);
        // Bytes 24 to 27 hold the CRC, so flipping the low bit of byte 27 breaks only the checksum
        // and leaves the record intact.
        badCrc[27] = char(badCrc[27] ^ 1);
        QTest::newRow("fuse serial with a wrong checksum")
            << BoardControlChannel::message(3, 0, badCrc) << QList<QByteArray>{controlReply(3, 4)};
        QByteArray longSerial = serial;
        // Offset 16 is the length field; 17 exceeds the 16-byte name field, and resealing keeps
        // the checksum right so only the length fails.
        longSerial.replace(16, 4, le32(17));
        QTest::newRow("fuse serial length over 16")
            << BoardControlChannel::message(3, 0, sealedLast(longSerial)) << QList<QByteArray>{controlReply(3, 4)};
        // Its last four bytes are le32(0x0013BA38); the next row raises the lowest of them from 38
        // to 39 and is refused.
        const QByteArray info = hex("0301000038ba1300");
        QTest::newRow("board info accepted")
            << BoardControlChannel::message(16, 0, sealedLast(info)) << QList<QByteArray>{controlReply(16, 2)};
        QTest::newRow("board info with a wrong marker")
            << BoardControlChannel::message(16, 0, sealedLast(hex("0301000039ba1300")))
            << QList<QByteArray>{controlReply(16, 4)};
        // Marker first, two 32-bit values, then a 16-byte padded name; command 18 wants the CRC in
        // front, so the row after, with the CRC last, gets 4.
        const QByteArray info2 = le32(0x0013BA38) + le32(13) + le32(2) + QByteArray("AB").leftJustified(16, '\0');
        QTest::newRow("board info 2 accepted") << BoardControlChannel::message(18, 0, le32(boardCrc32(info2)) + info2)
                                               << QList<QByteArray>{controlReply(18, 2)};
        QTest::newRow("board info 2 checksummed last")
            << BoardControlChannel::message(18, 0, info2 + le32(boardCrc32(info2)))
            << QList<QByteArray>{controlReply(18, 4)};
        // The keys record ends in its own value, and the following row shows that the marker used
        // by the other records is refused here.
        const QByteArray keys = QByteArray(48, '\x11') + le32(0xBB40E64D);
        QTest::newRow("fuse keys accepted")
            << BoardControlChannel::message(14, 0, sealedLast(keys)) << QList<QByteArray>{controlReply(14, 2)};
        QTest::newRow("fuse keys with the common marker")
            << BoardControlChannel::message(14, 0, sealedLast(QByteArray(48, '\x11') + le32(0x0013BA38)))
            << QList<QByteArray>{controlReply(14, 4)};
        // Fixed-size commands answer these payload lengths with response 4 instead of ignoring
        // them.
        QTest::newRow("date of the wrong size")
            << BoardControlChannel::message(7, 0, QByteArray(35, '\0')) << QList<QByteArray>{controlReply(7, 4)};
        QTest::newRow("wifi settings of the wrong size")
            << BoardControlChannel::message(98, 0, QByteArray(403, '\0')) << QList<QByteArray>{controlReply(98, 4)};
        QTest::newRow("open without a payload")
            << BoardControlChannel::message(11, 0) << QList<QByteArray>{controlReply(11, 4)};
        // An unknown command is still answered with response 4, not dropped.
        QTest::newRow("unknown command") << BoardControlChannel::message(77, 0)
                                         << QList<QByteArray>{controlReply(77, 4)};
        // Disconnect produces no reply and no warning, which is why the test leaves it out of its
        // ignoreMessage condition.
        QTest::newRow("disconnect") << BoardControlChannel::message(13, 0) << QList<QByteArray>{};
        // Hand-built headers: here the length field says 6 while 5 bytes are sent; the next row
        // has a matching length but a nonzero response byte. Each gets silence and a warning.
        QTest::newRow("length disagrees") << hex("0600810000") << QList<QByteArray>{};
        QTest::newRow("response code in a request") << hex("0500810002") << QList<QByteArray>{};
        QTest::newRow("shorter than a header") << hex("0500") << QList<QByteArray>{};
    }

    void controlChecksRequests()
    {
        QFETCH(QByteArray, request);
        QFETCH(QList<QByteArray>, replies);

        Board board;
        // ignoreMessage must be registered before hostSends emits the warning, and QTest fails a
        // test whose expected message never appears, so the condition picks exactly the silent
        // rows other than disconnect.
        if (replies.isEmpty() && request != BoardControlChannel::message(13, 0))
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Malformed control request"));
        board.hostSends(1, request);
        QCOMPARE(board.sent, replies);
    }

    void controlRepliesFailOnRequest_data()
    {
        QTest::addColumn<uint16_t>("command");
        QTest::addColumn<ControlReplyFault>("fault");
        QTest::addColumn<QList<QByteArray>>("replies");

        // The rows pair faults with their effects: a first field of 3 or 4 forces that response
        // code and keeps the payload, -1 keeps response 2, the second field drops a byte (97's
        // payload "010100" becomes "0101"), and the third suppresses the reply.
        QTest::newRow("response 3") << uint16_t(129) << ControlReplyFault{3, false, false}
                                    << QList<QByteArray>{controlReply(129, 3, hex("02"))};
        QTest::newRow("response 4") << uint16_t(97) << ControlReplyFault{4, false, false}
                                    << QList<QByteArray>{controlReply(97, 4, hex("010100"))};
        QTest::newRow("one byte short") << uint16_t(97) << ControlReplyFault{-1, true, false}
                                        << QList<QByteArray>{controlReply(97, 2, hex("0101"))};
        QTest::newRow("one byte more than nothing")
            << uint16_t(1) << ControlReplyFault{-1, true, false} << QList<QByteArray>{controlReply(1, 2, hex("00"))};
        QTest::newRow("silent") << uint16_t(129) << ControlReplyFault{-1, false, true} << QList<QByteArray>{};
    }

    void controlRepliesFailOnRequest()
    {
        QFETCH(uint16_t, command);
        QFETCH(ControlReplyFault, fault);
        QFETCH(QList<QByteArray>, replies);

        Board board;
        // The fault is keyed by command and must be installed before the request arrives.
        board.control()->state().faults[command] = fault;
        board.hostSends(1, BoardControlChannel::message(command, 0));
        QCOMPARE(board.sent, replies);
    }

    void errorChannelAnswersLevelRequests_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QList<QByteArray>>("replies");
        QTest::addColumn<int>("level");

        // Requests are RequestSize bytes: a 32-bit code (0 sets, 1 gets) then a 32-bit value. The
        // reply's first byte is the level after the request, so get ignores its 9 and reports 0.
        QTest::newRow("set level") << hex("0000000003000000") << QList<QByteArray>{"6:03020000"} << 3;
        QTest::newRow("get level") << hex("0100000009000000") << QList<QByteArray>{"6:00020000"} << 0;
        QTest::newRow("other request") << hex("0700000003000000") << QList<QByteArray>{} << 0;
        QTest::newRow("wrong size") << hex("00000000030000") << QList<QByteArray>{} << 0;
    }

    void errorChannelAnswersLevelRequests()
    {
        QFETCH(QByteArray, request);
        QFETCH(QList<QByteArray>, replies);
        QFETCH(int, level);

        Board board;
        // Only wrong-size requests warn; an unknown code such as 7 is dropped without a message.
        if (request.size() != BoardErrorChannel::RequestSize)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Malformed error channel request"));
        board.hostSends(6, request);
        QCOMPARE(board.sent, replies);
        // The level is checked even when nothing is answered: ignored and rejected requests leave
        // it at its start value, 0.
        QCOMPARE(board.errors()->logLevel(), uint8_t(level));
    }

    void errorChannelFailsOnRequest()
    {
        Board board;
        board.errors()->wrongSize = true;
        // wrongSize changes the reply (third byte 01 instead of 00) but still applies level 4.
        board.hostSends(6, hex("0000000004000000"));
        board.errors()->wrongSize = false;
        board.errors()->silent = true;
        // silent suppresses the reply but still applies the level, which is why the final level is
        // 5 with only one reply recorded.
        board.hostSends(6, hex("0000000005000000"));
        QCOMPARE(board.sent, QList<QByteArray>{"6:04020100"});
        QCOMPARE(board.errors()->logLevel(), uint8_t(5));
    }

    void errorChannelPushesMessages()
    {
        Board board;
        board.errors()->pushMessage(4, 0x05, "[k] x");
        board.errors()->pushRaw(hex("01"));
        // pushMessage sends the first argument's byte, the second's byte, the text's length as 16
        // bits (5) and then the text; pushRaw sends its bytes unchanged.
        QCOMPARE(board.sent, (QList<QByteArray>{"6:040505005b6b5d2078", "6:01"}));
    }
};

HALVORA_TEST_GUILESS_MAIN(tst_BoardServices)
#include "tst_BoardServices.moc"
