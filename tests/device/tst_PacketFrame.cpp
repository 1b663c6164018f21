/*
 * Compares PacketFrame::build byte for byte with hand-written frames, expects no value and a
 * logged warning for payloads too large for a frame, and sends the largest frame through
 * OstPacketRecombiner to get its channel and payload back unchanged.
 */
#include "OstPacketRecombiner.h"
#include "PacketFrame.h"
#include "RegisteredTest.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

// The frame writer: the byte layout, the largest frame, and the refusal of payloads
// that do not fit (which would otherwise wrap the 16-bit length).
class tst_PacketFrame : public QObject
{
    Q_OBJECT

private slots:
    void layout_data()
    {
        QTest::addColumn<quint16>("channel");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("two bytes on channel 1")
            << quint16(1) << QByteArray("AB") << QByteArray::fromHex("CDAB010008004142");
        QTest::newRow("empty payload") << quint16(0) << QByteArray() << QByteArray::fromHex("CDAB00000600");
        // Channel 0x1234 is stored low byte first as 34 12; the explicit size of 1 is needed
        // because "\x00" read as a C string would be empty.
        QTest::newRow("high channel") << quint16(0x1234) << QByteArray("\x00", 1)
                                      << QByteArray::fromHex("CDAB3412070000");
        // 6 + 1018 = 1024 = 0x0400, which is written as 00 04.
        QTest::newRow("largest payload") << quint16(9) << QByteArray(1018, '\x7F')
                                         << QByteArray::fromHex("CDAB09000004") + QByteArray(1018, '\x7F');
    }
    void layout()
    {
        QFETCH(quint16, channel);
        QFETCH(QByteArray, payload);
        QFETCH(QByteArray, expected);
        const std::optional<QByteArray> frame = PacketFrame::build(channel, payload);
        QVERIFY(frame.has_value());
        // Comparing spaced hex shows a mismatch byte by byte in the failure output.
        QCOMPARE(frame->toHex(' '), expected.toHex(' '));
    }

    void oversizePayloadsAreRefused_data()
    {
        QTest::addColumn<int>("size");
        // 6 + 1019 = 1025, one over the largest total length.
        QTest::newRow("one byte too many") << 1019;
        // 65540 payload bytes give a total of 65546, which modulo 65536 is 10, a length that would
        // look valid.
        QTest::newRow("length would wrap to a valid value") << 65536 + 10 - 6;
        // 65530 + 6 = 65536, which modulo 65536 is 0.
        QTest::newRow("length would wrap to zero") << 65536 - 6;
    }
    void oversizePayloadsAreRefused()
    {
        QFETCH(int, size);
        // Matched as a regular expression, so only the start of the warning has to agree.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Refusing a payload of " + QString::number(size)));
        QVERIFY(!PacketFrame::build(4, QByteArray(size, 'x')).has_value());
    }

    void framesRoundTripThroughTheRecombiner()
    {
        OstPacketRecombiner recombiner;
        QSignalSpy spy(&recombiner, &OstPacketRecombiner::packetReady);
        const QByteArray payload(1018, '\xA5');
        // 1018 bytes is the largest payload, so the whole frame arrives as one 1024-byte chunk.
        QCOMPARE(recombiner.rawDataReady(PacketFrame::build(5, payload).value()), 0);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).value<uint16_t>(), uint16_t(5));
        QCOMPARE(spy.at(0).at(1).toByteArray(), payload);
    }
};

HALVORA_TEST_GUILESS_MAIN(tst_PacketFrame)
#include "tst_PacketFrame.moc"
