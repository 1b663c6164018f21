/*
 * Unit tests for ErrorChannel, fed packets directly. Packets arrive either through a
 * DatalinkManager's DataReady signal on channel 6 or by invoking the channel's dataReady slot.
 * boardPacket builds each packet as a four-byte header (level, flags, 16-bit little-endian text
 * length) followed by the text. SignalLog turns the channel's signals into one ordered list of
 * lines. The data-driven rows cover single and multi-part messages, overflow and level-reply
 * flags, and malformed packets that must yield only the named warning. Other tests check the bytes
 * that setLogLevel writes, that a level reply counts only after a level request, and that an
 * unended message is cut off at MaxPendingText.
 */
#include "DatalinkManager.h"
#include "ErrorChannel.h"
#include "RegisteredTest.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QtEndian>

namespace {

// A board packet; declaredLength < 0 declares the text's real length.
QByteArray boardPacket(uint8_t level, uint8_t flags, const QByteArray &text, int declaredLength = -1)
{
    // As the rows use them, the flags are: 0x01 kernel, 0x04 one part of a message, 0x08 together
    // with 0x04 the last part, 0x10 overflow notice, and 0x02 level reply.
    QByteArray packet(4, '\0');
    packet[0] = char(level);
    packet[1] = char(flags);
    // For example, boardPacket(3, 0, "ab") gives 03 00 02 00 61 62. A declared length of 300 is
    // written as 2C 01.
    qToLittleEndian<quint16>(quint16(declaredLength < 0 ? text.size() : declaredLength), packet.data() + 2);
    return packet + text;
}

// Everything the channel passes on, in order, one line each.
struct SignalLog
{
    QStringList lines;

    // Every kind of signal appends to the same list, so the order across kinds is kept.
    // Application and kernel messages are told apart by their prefix.
    explicit SignalLog(ErrorChannel *channel)
    {
        QObject::connect(channel, &ErrorChannel::messageReceived, channel,
                         [this](ErrorChannel::LogLevel level, QString text) {
                             lines << QString("app %1 %2").arg(level).arg(text);
                         });
        QObject::connect(channel, &ErrorChannel::kernelMessageReceived, channel,
                         [this](ErrorChannel::LogLevel level, QString text) {
                             lines << QString("kernel %1 %2").arg(level).arg(text);
                         });
        QObject::connect(channel, &ErrorChannel::overflow, channel, [this] { lines << "overflow"; });
        QObject::connect(channel, &ErrorChannel::logLevelReceived, channel,
                         [this, channel] { lines << QString("level %1").arg(channel->logLevel()); });
    }
};

} // namespace

// The error channel: the board's messages (in one packet or in parts), overflow
// notices, level replies and the level request, and malformed packets.
class tst_ErrorChannel : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test function: any warning not announced with ignoreMessage fails the test.
    void init() { QTest::failOnWarning(QRegularExpression(".*")); }

    void passesOnBoardMessages_data()
    {
        QTest::addColumn<QList<QByteArray>>("packets");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("warning");

        QTest::newRow("application message") << QList<QByteArray>{boardPacket(3, 0x00, "[app] started")}
                                             << QStringList{"app 3 [app] started"} << QString();
        QTest::newRow("kernel message") << QList<QByteArray>{boardPacket(5, 0x01, "oops")}
                                        << QStringList{"kernel 5 oops"} << QString();
        QTest::newRow("empty text") << QList<QByteArray>{boardPacket(1, 0x00, "")} << QStringList{"app 1 "}
                                    << QString();
        QTest::newRow("only CR LF pairs are removed")
            << QList<QByteArray>{boardPacket(2, 0x00, "a\r\nb\rc\n")} << QStringList{"app 2 ab\rc\n"} << QString();
        QTest::newRow("UTF-8 text") << QList<QByteArray>{boardPacket(2, 0x00,
                                                                     "Temperatur 40 \xc2\xb0"
                                                                     "C")}
                                    << QStringList{QString::fromUtf8("app 2 Temperatur 40 \xc2\xb0"
                                                                     "C")}
                                    << QString();
        // Only the last part's level, 4, is passed on. The levels 2 and 3 of the earlier parts are
        // dropped.
        QTest::newRow("message in three parts")
            << QList<QByteArray>{boardPacket(2, 0x04, "ab"), boardPacket(3, 0x04, "cd"), boardPacket(4, 0x0C, "ef")}
            << QStringList{"app 4 abcdef"} << QString();
        QTest::newRow("kernel message in three parts")
            << QList<QByteArray>{boardPacket(2, 0x05, "ab"), boardPacket(3, 0x05, "cd"), boardPacket(5, 0x0D, "ef")}
            << QStringList{"kernel 5 abcdef"} << QString();
        QTest::newRow("parts wait for their last part")
            << QList<QByteArray>{boardPacket(2, 0x04, "ab"), boardPacket(2, 0x04, "cd")} << QStringList{} << QString();
        // A packet without the part flag ends the pending parts. They are passed on with their
        // first part's level and kernel origin, and then the new message is passed on by itself.
        QTest::newRow("interrupted message keeps its own level and origin")
            << QList<QByteArray>{boardPacket(5, 0x05, "ab"), boardPacket(1, 0x00, "x")}
            << QStringList{"kernel 5 ab", "app 1 x"} << QString();
        QTest::newRow("message after a completed one stands alone")
            << QList<QByteArray>{boardPacket(2, 0x04, "ab"), boardPacket(3, 0x0C, "cd"), boardPacket(4, 0x00, "x")}
            << QStringList{"app 3 abcd", "app 4 x"} << QString();
        QTest::newRow("overflow notice drops its text")
            << QList<QByteArray>{boardPacket(2, 0x10, "lost")} << QStringList{"overflow"} << QString();
        QTest::newRow("overflow notice leaves pending parts")
            << QList<QByteArray>{boardPacket(2, 0x04, "ab"), boardPacket(2, 0x10, "lost"), boardPacket(3, 0x0C, "cd")}
            << QStringList{"overflow", "app 3 abcd"} << QString();
        // 0x12 sets both the level-reply and the overflow flag. It is reported only as a level
        // reply, storing the header's level 4.
        QTest::newRow("level flag wins over overflow")
            << QList<QByteArray>{boardPacket(4, 0x12, "")} << QStringList{"level 4"} << QString();
        // Three bytes are fewer than the four-byte header.
        QTest::newRow("three bytes") << QList<QByteArray>{QByteArray("\x03\x00\x00", 3)} << QStringList{}
                                     << QString("Invalid error channel packet received");
        // The header declares 5 bytes, but six bytes of text follow.
        QTest::newRow("declared length shorter than the text")
            << QList<QByteArray>{boardPacket(3, 0x00, "abcdef", 5) + QByteArray()} << QStringList{}
            << QString("Invalid error channel packet length");
        QTest::newRow("declared length beyond the packet")
            << QList<QByteArray>{boardPacket(3, 0x00, "ab", 300)} << QStringList{}
            << QString("Invalid error channel packet length");
        // The one-byte packet is rejected with a warning, and the pending "ab" is still joined
        // with the final part.
        QTest::newRow("malformed packet leaves pending parts")
            << QList<QByteArray>{boardPacket(2, 0x04, "ab"), QByteArray("\x01", 1), boardPacket(3, 0x0C, "cd")}
            << QStringList{"app 3 abcd"} << QString("Invalid error channel packet received");
    }

    void passesOnBoardMessages()
    {
        QFETCH(QList<QByteArray>, packets);
        QFETCH(QStringList, expected);
        QFETCH(QString, warning);

        DatalinkManager manager;
        ErrorChannel channel(&manager, 6, true, &manager);
        // This sends a level request, which the level-reply row needs, since a reply is only
        // stored after such a request.
        channel.setLogLevel(2);
        SignalLog log(&channel);
        if (!warning.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));

        // DataReady with channel id 6 reaches this channel, which was created with the same id.
        for (const QByteArray &packet : packets)
            emit manager.DataReady(6, packet);

        QCOMPARE(log.lines, expected);
    }

    void setLogLevelSendsTheRequest()
    {
        ErrorChannel channel(nullptr, 6, true, nullptr);
        QSignalSpy written(&channel, &AbstractService::write);
        channel.setLogLevel(2);
        channel.setLogLevel(0x01020304);
        QCOMPARE(written.size(), 2);
        QCOMPARE(written[0][0].value<DatalinkChannelId>(), DatalinkChannelId(6));
        QCOMPARE(written[0][1].toBool(), true);
        // The level follows four zero bytes as a 32-bit little-endian value: 2 gives 02000000, and
        // 0x01020304 gives 04030201.
        QCOMPARE(written[0][2].toByteArray(), QByteArray::fromHex("0000000002000000"));
        QCOMPARE(written[1][2].toByteArray(), QByteArray::fromHex("0000000004030201"));
    }

    void levelReplyCountsOnlyAfterALevelRequest_data()
    {
        QTest::addColumn<int>("requestType"); // -1: none sent
        QTest::addColumn<bool>("stored");

        QTest::newRow("nothing asked") << -1 << false;
        QTest::newRow("set level") << 0 << true;
        QTest::newRow("get level") << 1 << true;
        // Request type 7 is neither set level (0) nor get level (1), so the reply that follows is
        // not stored.
        QTest::newRow("another request") << 7 << false;
    }

    void levelReplyCountsOnlyAfterALevelRequest()
    {
        QFETCH(int, requestType);
        QFETCH(bool, stored);

        ErrorChannel channel(nullptr, 6, true, nullptr);
        QSignalSpy received(&channel, &ErrorChannel::logLevelReceived);
        if (requestType >= 0)
            channel.sendRequest(uint8_t(requestType), 3);
        // The slot is invoked by name because the packet is delivered without a manager signal.
        // The level comes from header byte 3, and the text is ignored.
        QMetaObject::invokeMethod(&channel, "dataReady", Q_ARG(QByteArray, boardPacket(3, 0x02, "ignored text")));

        QCOMPARE(received.size(), stored ? 1 : 0);
        // 0 is the level the channel holds when no reply has been accepted.
        QCOMPARE(channel.logLevel(), stored ? 3 : 0);
    }

    // A board that never sends the last part cannot make the collected text grow
    // without end: past the limit it is passed on, and collecting starts anew.
    void endlessMessageIsPassedOnAtTheLimit()
    {
        DatalinkManager manager;
        ErrorChannel channel(&manager, 6, true, &manager);
        QSignalSpy messages(&channel, &ErrorChannel::messageReceived);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("exceeds"));

        const QByteArray part(1000, 'p');
        // parts = MaxPendingText / 1000 + 1, so the collected text goes past the limit on the last
        // part. For any limit M, (M / 1000 + 1) * 1000 is greater than M.
        const int parts = int(ErrorChannel::MaxPendingText / part.size()) + 1;
        for (int i = 0; i < parts; ++i)
            emit manager.DataReady(6, boardPacket(4, 0x04, part));
        // One message is passed on when the limit is passed, holding the whole collected text and
        // the parts' level 4.
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0][1].toString(), QString(parts * part.size(), 'p'));
        QCOMPARE(messages[0][0].value<ErrorChannel::LogLevel>(), ErrorChannel::LogLevel(4));

        // Collecting started anew after the cut, so this final part is passed on alone.
        emit manager.DataReady(6, boardPacket(4, 0x0C, "end"));
        QCOMPARE(messages.size(), 2);
        QCOMPARE(messages[1][1].toString(), QString("end"));
    }
};

HALVORA_TEST_GUILESS_MAIN(tst_ErrorChannel)
#include "tst_ErrorChannel.moc"
