/*
 * Tests ErrorChannel against the board simulator through BoardRig. ErrorRig connects, opens the
 * error service through a ControlChannel, and only after the board confirms does it create the
 * ErrorChannel and a SignalRecorder on it. The tests set the level and check the level held by the
 * host, the level held by the board, and the request bytes the board received. They also make the
 * board's error service push packets with chosen level, flags and text, and compare the recorded
 * signal lines.
 */
#include "BoardRig.h"
#include "ControlChannel.h"
#include "ErrorChannel.h"
#include "RegisteredTest.h"
#include "SignalRecorder.h"

#include <QRegularExpression>
#include <QTest>

namespace {

// One packet for the board to push, used as a test data column, which is why it is registered with
// Q_DECLARE_METATYPE below.
struct PushedPacket
{
    uint8_t level;
    uint8_t flags;
    QByteArray text;
};

// An error channel opened on the board through the control channel, as the board
// object does it: open, then set the level from which the board reports.
struct ErrorRig : BoardRig
{
    ControlChannel control{&manager, 1, true, &manager};
    ErrorChannel *errors = nullptr;
    SignalRecorder *recorder = nullptr;

    // Returns false if the connection fails, if no reply to the open request comes within 10 s, or
    // if the board refuses it.
    bool open()
    {
        if (!connect())
            return false;
        QSignalSpy opened(&control, &ControlChannel::OpenCloseErrorChannelServiceReceived);
        control.openCloseErrorChannelService(true);
        if (!opened.wait(10000) || !opened[0][1].toBool())
            return false;
        // The channel is created only after the board has confirmed. It uses channel id 6 and has
        // the manager as its parent.
        errors = new ErrorChannel(&manager, 6, true, &manager);
        recorder = new SignalRecorder(errors);
        // The recorder is parented to the error channel, so it is deleted together with it.
        recorder->setParent(errors);
        return true;
    }
};

} // namespace

Q_DECLARE_METATYPE(QList<PushedPacket>)

// The error channel against the board simulator: the level request and its reply,
// and the board's messages with each flag.
class tst_ErrorChannelWithBoard : public QObject
{
    Q_OBJECT

private slots:
    void levelIsSetOnTheBoard()
    {
        ErrorRig rig;
        QVERIFY(rig.open());
        rig.errors->setLogLevel(2);
        // Waits until the last recorded signal is the level reply.
        QTRY_COMPARE_WITH_TIMEOUT(rig.recorder->lines.last(), QString("logLevelReceived"), 10000);
        QCOMPARE(rig.errors->logLevel(), 2);
        QCOMPARE(rig.boardErrors()->logLevel(), uint8_t(2));
        QCOMPARE(rig.boardErrors()->requests(), QList<QByteArray>{QByteArray::fromHex("0000000002000000")});
    }

    void failedLevelReplyLeavesTheLevel()
    {
        ErrorRig rig;
        QVERIFY(rig.open());
        // With the wrong reply size the channel rejects the reply with a warning, so the host
        // keeps level 0 even though the board stored 4.
        rig.boardErrors()->wrongSize = true;
        QTest::ignoreMessage(QtWarningMsg, "Invalid error channel packet length");
        rig.errors->setLogLevel(4);
        QTRY_COMPARE_WITH_TIMEOUT(rig.boardErrors()->logLevel(), uint8_t(4), 10000);
        // The short wait lets the rejected reply arrive before the host's level is checked.
        QTest::qWait(50);
        QCOMPARE(rig.errors->logLevel(), 0);

        rig.boardErrors()->wrongSize = false;
        // A silent board stores the level but sends no reply at all.
        rig.boardErrors()->silent = true;
        rig.errors->setLogLevel(5);
        QTRY_COMPARE_WITH_TIMEOUT(rig.boardErrors()->logLevel(), uint8_t(5), 10000);
        QTest::qWait(50);
        QCOMPARE(rig.errors->logLevel(), 0);
        QVERIFY(!rig.recorder->lines.contains("logLevelReceived"));
    }

    void boardMessagesArrive_data()
    {
        QTest::addColumn<QList<PushedPacket>>("packets");
        QTest::addColumn<QStringList>("expected");

        // The trailing CR LF pair is removed before the text is passed on.
        QTest::newRow("application") << QList<PushedPacket>{{4, 0x00, "[app] disk full\r\n"}}
                                     << QStringList{"messageReceived 4 '[app] disk full'"};
        QTest::newRow("kernel") << QList<PushedPacket>{{5, 0x01, "[kernel] panic"}}
                                << QStringList{"kernelMessageReceived 5 '[kernel] panic'"};
        QTest::newRow("in parts") << QList<PushedPacket>{{3, 0x04, "[app] a "}, {3, 0x04, "long "}, {3, 0x0C, "story"}}
                                  << QStringList{"messageReceived 3 '[app] a long story'"};
        QTest::newRow("kernel in parts") << QList<PushedPacket>{{4, 0x05, "[k] one "}, {4, 0x0D, "two"}}
                                         << QStringList{"kernelMessageReceived 4 '[k] one two'"};
        QTest::newRow("interrupted parts")
            << QList<PushedPacket>{{5, 0x05, "[k] half"}, {3, 0x00, "[app] whole"}}
            << QStringList{"kernelMessageReceived 5 '[k] half'", "messageReceived 3 '[app] whole'"};
        QTest::newRow("overflow") << QList<PushedPacket>{{4, 0x10, "dropped"}} << QStringList{"overflow"};
        QTest::newRow("level reply") << QList<PushedPacket>{{3, 0x02, ""}} << QStringList{"logLevelReceived"};
    }

    void boardMessagesArrive()
    {
        QFETCH(QList<PushedPacket>, packets);
        QFETCH(QStringList, expected);

        ErrorRig rig;
        QVERIFY(rig.open());
        rig.errors->setLogLevel(2);
        QTRY_COMPARE_WITH_TIMEOUT(rig.recorder->lines.size(), 2, 10000); // the request and its reply
        // The lines are cleared so that only the signals caused by the pushed packets are
        // compared.
        rig.recorder->lines.clear();

        for (const PushedPacket &packet : packets)
            rig.boardErrors()->pushMessage(packet.level, packet.flags, packet.text);
        QTRY_COMPARE_WITH_TIMEOUT(rig.recorder->lines.size(), expected.size(), 10000);
        // A short wait after the expected count is reached, so that an extra line would show in
        // the comparison.
        QTest::qWait(20);
        QCOMPARE(rig.recorder->lines, expected);
    }
};

HALVORA_TEST_GUILESS_MAIN(tst_ErrorChannelWithBoard)
#include "tst_ErrorChannelWithBoard.moc"
