/*
 * Feeds byte chunks into an OstPacketRecombiner and checks what comes out of each call: the frames
 * seen through a QSignalSpy on packetReady or a connected lambda, the value each rawDataReady call
 * returns, and what is left in buffer(). Frames are built with PacketFrame::build or written as
 * hex. Each frame has the magic bytes CD AB, a little-endian 16-bit channel, a little-endian
 * 16-bit total length that counts the six header bytes, and then the payload. The emitted helper
 * turns a whole run of emissions into one comparable list, and every test makes its own
 * recombiner, so no state passes between rows.
 */
#include "OstPacketRecombiner.h"
#include "PacketFrame.h"
#include "RegisteredTest.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using Chunks = QList<QByteArray>;
using Results = QList<int>;

// The receive rules as one table: each row feeds chunks and states the frames that
// come out ("channel:payload hex"), the result of every call, what stays buffered and
// whether the corrupt-header line is logged. Then the properties a table cannot show:
// any cut of a frame sequence reassembles, many frames in one chunk, and receivers
// that clear the recombiner while it emits.
class tst_OstPacketRecombiner : public QObject
{
    Q_OBJECT

    static QByteArray hex(const char *text) { return QByteArray::fromHex(text); }

    // Unwraps the optional without a check; every caller here passes at most
    // PacketFrame::MaxPayloadSize bytes, a size the random test below expects build to accept.
    static QByteArray frame(uint16_t channel, const QByteArray &payload)
    {
        return PacketFrame::build(channel, payload).value();
    }

    static QStringList emitted(const QSignalSpy &spy)
    {
        QStringList frames;
        // Argument 0 of packetReady is the channel and argument 1 the payload; toHex gives
        // lowercase digits, so the expected strings in the table are written in lowercase, as in
        // "65535:ee".
        for (const QList<QVariant> &args : spy)
            frames << QString::number(args.at(0).value<uint16_t>()) + ":" + args.at(1).toByteArray().toHex();
        return frames;
    }

private slots:
    void receiveRules_data()
    {
        QTest::addColumn<Chunks>("chunks");
        QTest::addColumn<QStringList>("frames");
        QTest::addColumn<Results>("results");
        QTest::addColumn<QByteArray>("buffered");
        QTest::addColumn<bool>("corruptHeaderLogged");

        // Channel 1 with total length 8, which is the six header bytes plus the payload 41 42;
        // QByteArray::fromHex skips the space.
        const QByteArray ab = hex("CDAB0100080041 42");
        Chunks bytewise;
        for (char c : ab)
            bytewise << QByteArray(1, c);

        QTest::newRow("one frame at once")
            << Chunks{ab} << QStringList{"1:4142"} << Results{0} << QByteArray() << false;
        // Eight one-byte chunks give eight results, each 0, and still exactly one frame.
        QTest::newRow("one byte at a time")
            << bytewise << QStringList{"1:4142"} << Results(8, 0) << QByteArray() << false;
        // The second frame is channel 9 with total length 7, so its payload is the single byte 99.
        QTest::newRow("two frames in one chunk") << Chunks{ab + hex("CDAB0900070099")} << QStringList{"1:4142", "9:99"}
                                                 << Results{0} << QByteArray() << false;
        // The three bytes of the next header are not enough to judge, so they stay in buffer()
        // until more arrive.
        QTest::newRow("frame and the start of the next")
            << Chunks{ab + hex("CDAB02")} << QStringList{"1:4142"} << Results{0} << hex("CDAB02") << false;
        QTest::newRow("header split over chunks") << Chunks{hex("CDAB01"), hex("0008"), hex("004142")}
                                                  << QStringList{"1:4142"} << Results{0, 0, 0} << QByteArray() << false;
        // A zero where a frame must start ends the chunk: the full frame behind it is discarded as
        // well, with result 0 and no log line.
        QTest::newRow("a zero byte on an empty buffer is dropped")
            << Chunks{hex("00CDAB0100080041 42")} << QStringList() << Results{0} << QByteArray() << false;
        // Once a header has started, 00 bytes count as payload: the second chunk completes the
        // frame with payload 00 42.
        QTest::newRow("a zero byte inside a partial frame is data")
            << Chunks{hex("CDAB01000800"), hex("0042")} << QStringList{"1:0042"} << Results{0, 0} << QByteArray()
            << false;
        // The 00 00 after the frame ends the chunk, so the CD AB behind them is not kept as a
        // partial header.
        QTest::newRow("a zero tail after a frame is dropped")
            << Chunks{ab + hex("0000CDAB")} << QStringList{"1:4142"} << Results{0} << QByteArray() << false;
        // AB CD instead of CD AB gives -1, the log line and an empty buffer.
        QTest::newRow("magic bytes reversed")
            << Chunks{hex("ABCD0100080041 42")} << QStringList() << Results{-1} << QByteArray() << true;
        // A total length of 5 is smaller than the six-byte header itself.
        QTest::newRow("total length 5") << Chunks{hex("CDAB010005004142")} << QStringList() << Results{-1}
                                        << QByteArray() << true;
        // Length bytes 01 04 read as 0x0401 = 1025, which is 6 + 1019 and one over the limit.
        QTest::newRow("total length 1025") << Chunks{hex("CDAB01000104") + QByteArray(1019, 'x')} << QStringList()
                                           << Results{-1} << QByteArray() << true;
        // 00 04 is 0x0400 = 1024 = 6 + 1018, the largest total length accepted.
        QTest::newRow("total length 1024 is accepted")
            << Chunks{hex("CDAB07000004") + QByteArray(1018, '\x11')}
            << QStringList{"7:" + QByteArray(1018, '\x11').toHex()} << Results{0} << QByteArray() << false;
        QTest::newRow("total length 6 gives an empty payload")
            << Chunks{hex("CDAB03000600")} << QStringList{"3:"} << Results{0} << QByteArray() << false;
        // After the -1, nothing of the chunk survives, not even the good frame behind the corrupt
        // header.
        QTest::newRow("a corrupt header after a good frame costs the rest")
            << Chunks{ab + hex("ABCD0100080041 42") + ab} << QStringList{"1:4142"} << Results{-1} << QByteArray()
            << true;
        // Five bytes are too few to judge, so the first call returns 0; the sixth byte completes a
        // header with bad magic, and that call returns -1.
        QTest::newRow("a corrupt header waits for six bytes")
            << Chunks{hex("ABCD0100 08"), hex("00")} << QStringList() << Results{0, -1} << QByteArray() << true;
        QTest::newRow("channel numbers use all 16 bits")
            << Chunks{hex("CDABFFFF0700EE")} << QStringList{"65535:ee"} << Results{0} << QByteArray() << false;
    }
    void receiveRules()
    {
        QFETCH(Chunks, chunks);
        QFETCH(QStringList, frames);
        QFETCH(Results, results);
        QFETCH(QByteArray, buffered);
        QFETCH(bool, corruptHeaderLogged);

        OstPacketRecombiner recombiner;
        QSignalSpy spy(&recombiner, &OstPacketRecombiner::packetReady);
        // The message is logged during rawDataReady, so the expectation has to be in place before
        // the first chunk is fed.
        if (corruptHeaderLogged)
            QTest::ignoreMessage(QtDebugMsg, "Corrupt OstPacket Header");
        Results actual;
        for (const QByteArray &chunk : chunks)
            actual << recombiner.rawDataReady(chunk);
        QCOMPARE(actual, results);
        QCOMPARE(emitted(spy), frames);
        QCOMPARE(recombiner.buffer(), buffered);
    }

    void anyCutOfAFrameSequenceReassembles()
    {
        // A fixed seed makes every run build and cut the same stream, so a failure repeats.
        QRandomGenerator random(20261210);
        for (int round = 0; round < 50; ++round) {
            QByteArray stream;
            QStringList expected;
            const int count = random.bounded(1, 20);
            for (int i = 0; i < count; ++i) {
                // bounded excludes its upper bound, so the + 1 lets payloads range from empty up
                // to exactly MaxPayloadSize.
                QByteArray payload(random.bounded(0, int(PacketFrame::MaxPayloadSize) + 1), Qt::Uninitialized);
                for (char &c : payload)
                    c = char(random.bounded(256));
                // bounded(0, 65536) can draw every 16-bit channel, including 0 and 65535.
                const uint16_t channel = uint16_t(random.bounded(0, 65536));
                stream += frame(channel, payload);
                expected << QString::number(channel) + ":" + payload.toHex();
            }

            OstPacketRecombiner recombiner;
            QSignalSpy spy(&recombiner, &OstPacketRecombiner::packetReady);
            for (qsizetype pos = 0; pos < stream.size();) {
                // Chunk lengths run from 1 to 1499 and are clipped to the bytes left, so a cut can
                // fall inside a header, inside a payload, or after several whole frames.
                const qsizetype length = qMin<qsizetype>(random.bounded(1, 1500), stream.size() - pos);
                // Every call must return 0: no cut may be mistaken for a corrupt header.
                QCOMPARE(recombiner.rawDataReady(stream.mid(pos, length)), 0);
                pos += length;
            }
            QCOMPARE(emitted(spy), expected);
            // The stream ends on a frame boundary, so nothing may remain buffered.
            QVERIFY(recombiner.buffer().isEmpty());
        }
    }

    void manySmallFramesInOneChunk()
    {
        // 20000 empty frames of six bytes each make one 120000-byte chunk; every i is below 65536,
        // so the channel equals the frame's index.
        const int count = 20000;
        QByteArray chunk;
        for (int i = 0; i < count; ++i)
            chunk += frame(uint16_t(i), QByteArray());
        OstPacketRecombiner recombiner;
        int seen = 0;
        bool inOrder = true;
        connect(&recombiner, &OstPacketRecombiner::packetReady, this, [&](uint16_t channel, const QByteArray &) {
            // inOrder stays true only if the n-th emission carries channel n.
            inOrder = inOrder && channel == uint16_t(seen);
            ++seen;
        });
        QCOMPARE(recombiner.rawDataReady(chunk), 0);
        QCOMPARE(seen, count);
        QVERIFY(inOrder);
    }

    void clearingWhileEmittingDropsTheRestOfTheChunk()
    {
        OstPacketRecombiner recombiner;
        QStringList seen;
        // clearBuffer is called from inside the slot, while rawDataReady is still emitting.
        connect(&recombiner, &OstPacketRecombiner::packetReady, this, [&](uint16_t channel, const QByteArray &) {
            seen << QString::number(channel);
            if (channel == 1)
                recombiner.clearBuffer();
        });
        // Frame 2 and the partial header CD AB in the same chunk are dropped, and the call still
        // returns 0.
        QCOMPARE(recombiner.rawDataReady(frame(1, "a") + frame(2, "b") + hex("CDAB")), 0);
        QCOMPARE(seen, QStringList{"1"});
        QVERIFY(recombiner.buffer().isEmpty());
    }

    void bytesFedWhileEmittingFollowTheChunkInOrder()
    {
        OstPacketRecombiner recombiner;
        QStringList seen;
        connect(&recombiner, &OstPacketRecombiner::packetReady, this, [&](uint16_t channel, const QByteArray &) {
            seen << QString::number(channel);
            if (channel == 1)
                recombiner.rawDataReady(hex("0400"));
        });
        // The rest of frame 4 arrives while frame 1 is handled; frame 4 started in the
        // original chunk, so the fed bytes must land behind it.
        QCOMPARE(recombiner.rawDataReady(frame(1, "a") + hex("CDAB04000800")), 0);
        // An empty chunk gives the recombiner one more call; after it, frame 4 must have come out
        // once, behind frame 1.
        QCOMPARE(recombiner.rawDataReady(QByteArray()), 0);
        QCOMPARE(seen, (QStringList{"1", "4"}));
    }

    void clearBufferDropsAPartialFrame()
    {
        OstPacketRecombiner recombiner;
        QSignalSpy spy(&recombiner, &OstPacketRecombiner::packetReady);
        // A header for channel 1 that waits for two payload bytes.
        recombiner.rawDataReady(hex("CDAB01000800"));
        recombiner.clearBuffer();
        QVERIFY(recombiner.buffer().isEmpty());
        // The tail of the dropped frame no longer lines up with a header.
        QTest::ignoreMessage(QtDebugMsg, "Corrupt OstPacket Header");
        // The bytes 41 42 now sit where a header must start, so the chunk is rejected and frame 2
        // behind them is lost.
        QCOMPARE(recombiner.rawDataReady(hex("4142") + frame(2, "z")), -1);
        // The next call starts clean, and frame 3 with payload "y" (hex 79) comes out.
        QCOMPARE(recombiner.rawDataReady(frame(3, "y")), 0);
        QCOMPARE(emitted(spy), QStringList{"3:79"});
    }
};

HALVORA_TEST_GUILESS_MAIN(tst_OstPacketRecombiner)
#include "tst_OstPacketRecombiner.moc"
