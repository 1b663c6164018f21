/*
 * Drives SoftwareUpdate through uploads of board firmware, Wi-Fi module firmware and application
 * binaries, in two settings. A Harness hands board messages straight to the service and records
 * everything the service writes. An UpdateRig puts a board simulator on the other end, which
 * answers as the board would and records what it received. Board messages begin with AA BB CC DD,
 * then a 32-bit type and payload length; the tests expect an announcement, then one chunk per
 * acknowledgement (type 2), then a finish report (type 5). States, progress and AddToAutoConnect
 * are watched with QSignalSpy, and failures through the shared ErrorHandler notification list,
 * which tests clear before reading it.
 */
#include "BoardCrc.h"
#include "BoardRig.h"
#include "BoardUpdateService.h"
#include "ErrorHandler.h"
#include "RegisteredTest.h"
#include "SoftwareUpdate.h"
#include "TestBytes.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using State = SoftwareUpdate::UpdateState;

namespace {

// A message as the board sends it on channel 4.
QByteArray boardMessage(uint32_t type, const QByteArray &payload = QByteArray())
{
    // Type and length are little-endian words, so an empty message of type 2 is AA BB CC DD 02 00
    // 00 00 00 00 00 00.
    return hex("AABBCCDD") + le32(type) + le32(uint32_t(payload.size())) + payload;
}

QSharedPointer<QBuffer> bufferOf(const QByteArray &data)
{
    auto buffer = QSharedPointer<QBuffer>::create();
    buffer->open(QIODevice::ReadWrite);
    // Writing leaves the position at the end of the data; most rows of binaryIsPaddedToWholeWords
    // hand the buffer over in that state.
    buffer->write(data);
    return buffer;
}

QByteArray padded(QByteArray data)
{
    // 1001 bytes gain three zeros to reach 1004; a size that is already a multiple of 4, including
    // 0, is returned unchanged.
    while (data.size() % 4)
        data.append('\0');
    return data;
}

QList<State> statesOf(const QSignalSpy &spy)
{
    QList<State> states;
    for (const QList<QVariant> &arguments : spy)
        states << arguments[0].value<State>();
    return states;
}

// The notification the service posted last, as "title|message|origin".
QString lastNotification()
{
    const NotificationList list = ErrorHandler::instance()->getNotificationList();
    // An empty list gives an empty string, so last() is never called on it.
    if (list.isEmpty())
        return QString();
    const AbstractNotification *n = list.last();
    return n->getTitle() + '|' + n->getMessage() + '|' + n->getOrigin();
}

// The service on a manager without a link: board messages are handed in, and what the
// service sends is recorded.
struct Harness
{
    DatalinkManager manager;
    SoftwareUpdate service{nullptr, &manager};
    // Each write emission carries the channel id, a flag and the bytes, as arguments 0, 1 and 2.
    QSignalSpy written{&service, &AbstractService::write};
    QSignalSpy states{&service, &SoftwareUpdate::UpdateStateChanged};
    QSignalSpy progress{&service, &SoftwareUpdate::UpdateProgressChanged};
    QSignalSpy autoConnect{&service, &SoftwareUpdate::AddToAutoConnect};

    Harness()
    {
        service.initialize();
        // Clearing after initialize() leaves only the states and progress that the upload itself
        // reports.
        states.clear();
        progress.clear();
    }
    // Emits the manager's DataReady on the service's channel, which is how a message from the
    // board would arrive.
    void receive(const QByteArray &payload) { emit manager.DataReady(SoftwareUpdate::Channel, payload); }
    // Returns an empty array while nothing has been written.
    QByteArray lastWritten() const { return written.isEmpty() ? QByteArray() : written.last()[2].toByteArray(); }
};

// The service against the board simulator's update service.
struct UpdateRig : BoardRig
{
    SoftwareUpdate service{nullptr, &manager};
    QSignalSpy states{&service, &SoftwareUpdate::UpdateStateChanged};
    QSignalSpy progress{&service, &SoftwareUpdate::UpdateProgressChanged};
    QSignalSpy finished{&service, &SoftwareUpdate::AddToAutoConnect};
    // Every frame the simulated board receives; argument 1 is the channel and argument 2 the
    // payload.
    QSignalSpy chunks{&board, &BoardSimulator::frameReceived};

    BoardUpdateService *updates() const { return channel<BoardUpdateService>(); }
    bool start()
    {
        service.initialize();
        return connect();
    }
    bool waitForState(State state, int ms = 5000)
    {
        // Looks through the whole spy rather than the current state, so a state that was passed
        // through quickly still counts.
        return QTest::qWaitFor([&] { return statesOf(states).contains(state); }, ms);
    }
    // The sizes of the bare chunks the board received.
    QList<int> chunkSizes() const
    {
        QList<int> sizes;
        for (const QList<QVariant> &frame : chunks) {
            const QByteArray payload = frame[2].toByteArray();
            // On the service channel, announcements and other messages start with the magic bytes,
            // so only data chunks are left.
            if (frame[1].value<uint16_t>() == SoftwareUpdate::Channel && !payload.startsWith(hex("AABBCCDD")))
                sizes << int(payload.size());
        }
        return sizes;
    }
};

} // namespace

// The update service: the announcement and the chunks it sends for each
// acknowledgement, padding and checksum, the board's replies and failures, loading
// binaries from files, and whole uploads that the board simulator unscrambles and
// checks.
class tst_SoftwareUpdate : public QObject
{
    Q_OBJECT

private slots:
    // Calls the ErrorHandler instance once, before any test clears or reads its notifications.
    void initTestCase() { ErrorHandler::instance(); }

    void firmwareUploadIsAnnouncedWithSizeAndChecksum()
    {
        Harness harness;
        const QByteArray data = randomBytes(4096, 1);
        QCOMPARE(harness.service.startUpdateFromMemory(bufferOf(data), SoftwareUpdate::BoardFirmware), 0);
        // Only the announcement goes out; the first chunk waits for the board's acknowledgement.
        QCOMPARE(harness.written.size(), 1);
        QCOMPARE(harness.written[0][0].value<DatalinkChannelId>(), DatalinkChannelId(4));
        QCOMPARE(harness.written[0][1].toBool(), true);
        // Type 2 with an 8-byte payload: the size 4096 (00 10 00 00) followed by the board CRC of
        // the data.
        QCOMPARE(harness.lastWritten().toHex(' '),
                 (hex("AABBCCDD 02000000 08000000 00100000") + le32(boardCrc32(data))).toHex(' '));
        QCOMPARE(statesOf(harness.states),
                 (QList<State>{SoftwareUpdate::Started, SoftwareUpdate::BinaryLoaded, SoftwareUpdate::SendBinaryData,
                               SoftwareUpdate::UpdateCommandSend}));
    }

    void binaryIsPaddedToWholeWords_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("paddedSize");
        QTest::addColumn<qint64>("position"); // where the caller left the buffer
        // -1 leaves the buffer where bufferOf left it, at the end of the data.
        QTest::newRow("1000 stays") << 1000 << 1000 << qint64(-1);
        QTest::newRow("1001 gets 3") << 1001 << 1004 << qint64(-1);
        QTest::newRow("1003 gets 1") << 1003 << 1004 << qint64(-1);
        QTest::newRow("2050 gets 2") << 2050 << 2052 << qint64(-1);
        QTest::newRow("buffer left rewound") << 1001 << 1004 << qint64(0);
        QTest::newRow("empty") << 0 << 0 << qint64(-1);
    }
    void binaryIsPaddedToWholeWords()
    {
        QFETCH(int, size);
        QFETCH(int, paddedSize);
        QFETCH(qint64, position);
        Harness harness;
        const QByteArray data = randomBytes(size, 2);
        auto buffer = bufferOf(data);
        if (position >= 0)
            buffer->seek(position);
        // Wi-Fi module firmware is announced as type 4.
        QCOMPARE(harness.service.startUpdateFromMemory(buffer, SoftwareUpdate::WifiModuleFirmware), 0);
        const QByteArray expected = data + QByteArray(paddedSize - size, '\0');
        QCOMPARE(harness.service.size(), uint32_t(paddedSize));
        QCOMPARE(
            harness.lastWritten().toHex(' '),
            (hex("AABBCCDD 04000000 08000000") + le32(uint32_t(paddedSize)) + le32(boardCrc32(expected))).toHex(' '));
        // The service pads the caller's own buffer, so data() grows by the zeros, and the
        // announced size and CRC cover the padded bytes.
        QCOMPARE(buffer->data(), expected);
    }

    void oneChunkGoesOutForEachAcknowledgement()
    {
        Harness harness;
        const QByteArray data = randomBytes(4096, 3);
        harness.service.startUpdateFromMemory(bufferOf(data), SoftwareUpdate::BoardFirmware);
        // Dropping the announcement here lets the writes below count chunks only.
        harness.written.clear();
        QByteArray sent;
        QList<int> sizes;
        for (int ack = 0; ack < 5; ++ack) {
            harness.receive(boardMessage(2));
            QCOMPARE(harness.written.size(), ack + 1);
            sizes << int(harness.lastWritten().size());
            sent += harness.lastWritten();
        }
        // 4096 bytes are 4 × 1018 = 4072 plus the 24 left over.
        QCOMPARE(sizes, (QList<int>{1018, 1018, 1018, 1018, 24}));
        // Firmware chunks travel unchanged, and 4096 needs no padding, so the joined chunks equal
        // the input.
        QVERIFY(sent == data);
        QCOMPARE(harness.progress.last()[0].toFloat(), 1.0f);

        // The acknowledgement of the last chunk only reports completion.
        harness.receive(boardMessage(2));
        QCOMPARE(harness.written.size(), 5);
        QCOMPARE(harness.progress.last()[0].toFloat(), 1.0f);
        float previous = 0.0f;
        // Progress must never go backwards.
        for (const QList<QVariant> &step : harness.progress) {
            QVERIFY(step[0].toFloat() >= previous);
            previous = step[0].toFloat();
        }

        // A type 5 finish report ends the upload and asks for a reconnect exactly once.
        harness.receive(boardMessage(5));
        QCOMPARE(harness.service.state(), SoftwareUpdate::UpdateFinished);
        QCOMPARE(harness.autoConnect.size(), 1);
    }

    void boardFailuresEndTheUpload_data()
    {
        QTest::addColumn<SoftwareUpdate::UpdateCommand>("command");
        QTest::addColumn<uint32_t>("type");
        QTest::addColumn<State>("state");
        QTest::addColumn<QString>("notification");

        QTest::newRow("failure during a firmware upload")
            << SoftwareUpdate::BoardFirmware << 6u << SoftwareUpdate::UpdateError
            << "Upload firmware failed|Uploading failed due to n unkown error. Try again.|Binary uploader";
        QTest::newRow("time-out of a Wi-Fi module upload")
            << SoftwareUpdate::WifiModuleFirmware << 7u << SoftwareUpdate::TimedOut
            << "Upload firmware failed|Uploading failed due to a timeout. Try again.|Binary uploader";
        QTest::newRow("application still running")
            << SoftwareUpdate::ApplicationBinary << 9u << SoftwareUpdate::AppStillRunning
            << "Upload binary failed|Application is still running. Stop the application before uploading new "
               "binaries|Binary uploaders";
    }
    void boardFailuresEndTheUpload()
    {
        QFETCH(SoftwareUpdate::UpdateCommand, command);
        QFETCH(uint32_t, type);
        QFETCH(State, state);
        QFETCH(QString, notification);
        // The ErrorHandler persists across tests and rows, so old notifications are removed first.
        ErrorHandler::instance()->clearNotifications();
        Harness harness;
        harness.service.startUpdateFromMemory(bufferOf(randomBytes(2000, 4)), command);
        // An application upload waits for the seed reply (type 1, two 32-bit words) before its
        // first chunk, so that reply comes first.
        if (command == SoftwareUpdate::ApplicationBinary)
            harness.receive(boardMessage(1, le32(1) + le32(99)));
        harness.receive(boardMessage(3));
        harness.receive(boardMessage(type));
        QCOMPARE(harness.service.state(), state);
        // Retried until it matches, because the notification may not be in the list at once.
        QTRY_COMPARE(lastNotification(), notification);
        QCOMPARE(ErrorHandler::instance()->getNotificationList().last()->getLevel(), halvora::ErrorLevel::Warning);
    }

    void timedOutUploadIgnoresTheBoard()
    {
        Harness harness;
        harness.service.startUpdateFromMemory(bufferOf(randomBytes(2000, 5)), SoftwareUpdate::BoardFirmware);
        harness.receive(boardMessage(2));
        harness.receive(boardMessage(7));
        // The number of writes up to the time-out, which no later message may increase.
        const qsizetype writes = harness.written.size();
        harness.states.clear();
        // Acknowledgement, finish, failure and application-running replies are all ignored after a
        // time-out.
        for (uint32_t type : {2u, 5u, 6u, 9u})
            harness.receive(boardMessage(type));
        QCOMPARE(harness.written.size(), writes);
        QCOMPARE(harness.states.size(), 0);
        QCOMPARE(harness.autoConnect.size(), 0);
        QCOMPARE(harness.service.state(), SoftwareUpdate::TimedOut);

        // Until a new upload starts.
        harness.service.startUpdateFromMemory(bufferOf(randomBytes(8, 6)), SoftwareUpdate::BoardFirmware);
        harness.receive(boardMessage(2));
        // An 8-byte upload is a single chunk, so this shows the acknowledgement was acted on
        // again.
        QCOMPARE(harness.lastWritten().size(), 8);
    }

    // A board that stops answering an upload ends it as timed out, once the reply limit
    // has passed since the last message the service sent; it is never waited for for ever.
    void silentBoardEndsTheUpload_data()
    {
        QTest::addColumn<SoftwareUpdate::UpdateCommand>("command");
        QTest::addColumn<QList<QByteArray>>("answers"); // what the board sends before it falls silent
        QTest::addColumn<QString>("notification");
        const QString firmware = QStringLiteral("Upload firmware failed|Uploading failed due to a timeout. Try "
                                                "again.|Binary uploader");
        const QString binary = QStringLiteral("Upload binary failed|Uploading failed due to a timeout. Try "
                                              "again.|Binary uploader");
        const QByteArray ack = boardMessage(2);
        const QByteArray seed = boardMessage(1, le32(1) + le32(77));
        using A = QList<QByteArray>;
        QTest::newRow("firmware announcement unanswered") << SoftwareUpdate::BoardFirmware << A{} << firmware;
        QTest::newRow("firmware, silent after two chunks") << SoftwareUpdate::BoardFirmware << A{ack, ack} << firmware;
        QTest::newRow("Wi-Fi module, every chunk acknowledged but no finish")
            << SoftwareUpdate::WifiModuleFirmware << A{ack, ack, ack, ack} << firmware;
        QTest::newRow("seed request unanswered") << SoftwareUpdate::ApplicationBinary << A{} << binary;
        QTest::newRow("application, silent after one chunk")
            << SoftwareUpdate::ApplicationBinary << A{seed, ack} << binary;
    }
    void silentBoardEndsTheUpload()
    {
        QFETCH(SoftwareUpdate::UpdateCommand, command);
        QFETCH(QList<QByteArray>, answers);
        QFETCH(QString, notification);
        ErrorHandler::instance()->clearNotifications();
        Harness harness;
        // A short limit keeps each row under a second.
        harness.service.setReplyLimit(std::chrono::milliseconds(300));
        const QSharedPointer<QBuffer> binary = bufferOf(randomBytes(3000, 14)); // three chunks
        // Application uploads start through startSimBuild, which sends a seed request instead of
        // an announcement.
        if (command == SoftwareUpdate::ApplicationBinary)
            harness.service.startSimBuild(binary);
        else
            harness.service.startUpdateFromMemory(binary, command);
        for (const QByteArray &answer : answers)
            harness.receive(answer);
        // Checked at once, well inside the 300 ms limit.
        QVERIFY(harness.service.state() != SoftwareUpdate::TimedOut);

        // The 5 s wait is far longer than the limit, so only a missing time-out fails here.
        QTRY_COMPARE_WITH_TIMEOUT(harness.service.state(), SoftwareUpdate::TimedOut, 5000);
        // The time-out must fire once, not once per interval.
        QCOMPARE(statesOf(harness.states).count(SoftwareUpdate::TimedOut), 1);
        QCOMPARE(lastNotification(), notification);
        // Exactly one notification: the time-out is reported once.
        QCOMPARE(ErrorHandler::instance()->getNotificationCount(), 1u);
        // A board that wakes up later changes nothing.
        const qsizetype writes = harness.written.size();
        harness.receive(boardMessage(2));
        harness.receive(boardMessage(5));
        QCOMPARE(harness.written.size(), writes);
        QCOMPARE(harness.service.state(), SoftwareUpdate::TimedOut);
    }

    // The limit runs from the last message sent: a board that answers each one in
    // time is never cut off, and an upload that has ended waits for nothing.
    void answeringBoardIsNotCutOff()
    {
        ErrorHandler::instance()->clearNotifications();
        Harness harness;
        // Each answer comes well within the limit; all of them take twice as long.
        harness.service.setReplyLimit(std::chrono::milliseconds(1500));
        // 5000 bytes are 4 × 1018 + 928, five chunks, so six acknowledgements: five that each draw
        // a chunk and a last one that only reports completion.
        harness.service.startUpdateFromMemory(bufferOf(randomBytes(5000, 15)), SoftwareUpdate::BoardFirmware);
        for (int ack = 0; ack < 6; ++ack) {
            // Each gap of 400 ms is under the 1500 ms limit, while the seven gaps together add up
            // to 2800 ms.
            QTest::qWait(400);
            harness.receive(boardMessage(2));
        }
        QTest::qWait(400);
        harness.receive(boardMessage(5));
        QCOMPARE(harness.service.state(), SoftwareUpdate::UpdateFinished);
        // Waiting 2 s after the finish is longer than the limit, yet no time-out may follow an
        // ended upload.
        QTest::qWait(2000);
        QCOMPARE(harness.service.state(), SoftwareUpdate::UpdateFinished);
        QCOMPARE(ErrorHandler::instance()->getNotificationCount(), 0u);
    }

    void finishReportIsAlwaysPassedOn()
    {
        Harness harness;
        harness.service.startUpdateFromMemory(bufferOf(randomBytes(16, 7)), SoftwareUpdate::BoardFirmware);
        // The announcement is out and no acknowledgement has come yet.
        QCOMPARE(harness.service.state(), SoftwareUpdate::UpdateCommandSend);
        harness.receive(boardMessage(5));
        QCOMPARE(harness.autoConnect.size(), 1);
        // A finish report before any chunk still emits AddToAutoConnect but leaves the state
        // unchanged.
        QCOMPARE(harness.service.state(), SoftwareUpdate::UpdateCommandSend);
    }

    void unfitMessagesAreIgnored_data()
    {
        QTest::addColumn<SoftwareUpdate::UpdateCommand>("command");
        QTest::addColumn<QByteArray>("message");
        // 11 bytes, one short of the 12-byte header.
        QTest::newRow("shorter than the header") << SoftwareUpdate::BoardFirmware << hex("AABBCCDD 02000000 080000");
        // Only the last magic byte differs.
        QTest::newRow("wrong magic") << SoftwareUpdate::BoardFirmware << hex("AABBCCDE 02000000 00000000");
        // The message declares 4 payload bytes but carries 2.
        QTest::newRow("payload shorter than declared")
            << SoftwareUpdate::BoardFirmware << hex("AABBCCDD 02000000 04000000 0102");
        // 0xFFFFFFFC plus the 12 header bytes wraps to 8 in 32-bit arithmetic; the message must
        // still be ignored.
        QTest::newRow("length near 2^32") << SoftwareUpdate::BoardFirmware << hex("AABBCCDD 02000000 FCFFFFFF");
        QTest::newRow("type 0") << SoftwareUpdate::BoardFirmware << boardMessage(0);
        QTest::newRow("type 10") << SoftwareUpdate::BoardFirmware << boardMessage(10);
        // A seed reply that arrives while a firmware announcement is out.
        QTest::newRow("seed reply while the command is out")
            << SoftwareUpdate::BoardFirmware << boardMessage(1, le32(1) + le32(5));
        // One byte more than the declared 8.
        QTest::newRow("seed reply with bytes past its length")
            << SoftwareUpdate::ApplicationBinary << boardMessage(1, le32(1) + le32(5)) + "x";
        // One word where the seed reply has two.
        QTest::newRow("seed reply too short") << SoftwareUpdate::ApplicationBinary << boardMessage(1, le32(1));
    }
    void unfitMessagesAreIgnored()
    {
        QFETCH(SoftwareUpdate::UpdateCommand, command);
        QFETCH(QByteArray, message);
        Harness harness;
        harness.service.startUpdateFromMemory(bufferOf(randomBytes(3000, 8)), command);
        const qsizetype writes = harness.written.size();
        // Cleared so that only changes caused by the message are counted.
        harness.states.clear();
        harness.receive(message);
        QCOMPARE(harness.written.size(), writes);
        QCOMPARE(harness.states.size(), 0);
    }

    void wifiModuleVersionReply_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<bool>("reported");
        QTest::addColumn<QString>("version");
        // Flag 1, then "2.0.1" padded with zeros to 16 bytes; the zeros do not appear in the
        // reported version.
        QTest::newRow("verified") << le32(1) + QByteArray("2.0.1") + QByteArray(11, '\0') << true << "2.0.1";
        QTest::newRow("not verified") << le32(0) + QByteArray("2.0.1") + QByteArray(11, '\0') << false << "";
        // The version is taken from the last 16 bytes; the four bytes before them are not part of
        // it.
        QTest::newRow("text in the last 16 bytes")
            << le32(1) + QByteArray("pad.") + QByteArray("1.2.3-rc4-abcdef") << true << "1.2.3-rc4-abcdef";
        // A flag with no text is reported, with an empty version.
        QTest::newRow("flag alone") << le32(1) << true << "";
        // With text shorter than 16 bytes, the version is just "1.9"; the flag bytes do not become
        // part of it.
        QTest::newRow("short text never reads the flag") << le32(1) + QByteArray("1.9") << true << "1.9";
        // Two bytes are not a whole flag, so nothing is reported.
        QTest::newRow("shorter than the flag") << hex("0100") << false << "";
    }
    void wifiModuleVersionReply()
    {
        QFETCH(QByteArray, payload);
        QFETCH(bool, reported);
        QFETCH(QString, version);
        Harness harness;
        QSignalSpy versions(&harness.service, &SoftwareUpdate::SetVersionESPReceived);
        harness.receive(boardMessage(8, payload));
        QCOMPARE(versions.size(), reported ? 1 : 0);
        if (reported) {
            QCOMPARE(versions[0][0].toBool(), true);
            QCOMPARE(versions[0][1].toString(), version);
        }
    }

    void binaryFromFile_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<bool>("create");
        QTest::addColumn<int>("result");
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<State>("state");

        const QByteArray data(1001, 'f');
        // The 1001 bytes are padded to 1004 = 0x3EC, hence EC 03 00 00.
        QTest::newRow("firmware") << "zelto.fwb" << true << 0
                                  << hex("AABBCCDD 02000000 08000000 EC030000") + le32(boardCrc32(padded(data)))
                                  << SoftwareUpdate::UpdateCommandSend;
        QTest::newRow("Wi-Fi module") << "module.feb" << true << 0
                                      << hex("AABBCCDD 04000000 08000000 EC030000") + le32(boardCrc32(padded(data)))
                                      << SoftwareUpdate::UpdateCommandSend;
        // An application file leads to a seed request: type 1 with an empty payload.
        QTest::newRow("application") << "app.apb" << true << 0 << hex("AABBCCDD 01000000 00000000")
                                     << SoftwareUpdate::SeedRequested;
        QTest::newRow("unknown extension") << "notes.txt" << true << -1 << QByteArray() << SoftwareUpdate::UpdateError;
        QTest::newRow("missing firmware file")
            << "gone.fwb" << false << -1 << QByteArray() << SoftwareUpdate::UpdateError;
    }
    void binaryFromFile()
    {
        QFETCH(QString, fileName);
        QFETCH(bool, create);
        QFETCH(int, result);
        QFETCH(QByteArray, sent);
        QFETCH(State, state);
        // The temporary directory and its file are removed when dir goes out of scope; for the
        // missing-file row the file is never created.
        QTemporaryDir dir;
        const QString path = dir.filePath(fileName);
        if (create) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(1001, 'f'));
        }
        Harness harness;
        // Each failing row expects a critical log line naming its cause.
        if (result < 0)
            QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(create ? "Unknown extension" : "No such file"));
        // NoUpdate is passed, so the file's extension alone chooses the kind of upload.
        QCOMPARE(harness.service.startUpdateFromFile(QUrl::fromLocalFile(path), SoftwareUpdate::NoUpdate), result);
        QCOMPARE(harness.lastWritten().toHex(' '), sent.toHex(' '));
        QCOMPARE(harness.written.size(), sent.isEmpty() ? 0 : 1);
        QCOMPARE(harness.service.state(), state);
    }

    void missingBinaryIsRefused()
    {
        Harness harness;
        // A null shared pointer is refused before anything is sent.
        QCOMPARE(harness.service.startUpdateFromMemory({}, SoftwareUpdate::BoardFirmware), -1);
        QCOMPARE(harness.service.startSimBuild({}), -1);
        QCOMPARE(harness.written.size(), 0);
    }

    // Whole uploads against the board simulator.
    void firmwareUploadIsAcceptedByTheBoard()
    {
        UpdateRig rig;
        QVERIFY(rig.start());
        // Drops the states reported while the rig connected.
        rig.states.clear();
        const QByteArray data = randomBytes(4096, 9);
        QCOMPARE(rig.service.startUpdateFromMemory(bufferOf(data), SoftwareUpdate::BoardFirmware), 0);
        QVERIFY(rig.waitForState(SoftwareUpdate::UpdateFinished));
        // SendBinaryData appears again after the board's first acknowledgement, and the finish
        // report ends the upload.
        QCOMPARE(statesOf(rig.states), (QList<State>{SoftwareUpdate::Started, SoftwareUpdate::BinaryLoaded,
                                                     SoftwareUpdate::SendBinaryData, SoftwareUpdate::UpdateCommandSend,
                                                     SoftwareUpdate::SendBinaryData, SoftwareUpdate::UpdateFinished}));
        QCOMPARE(rig.chunkSizes(), (QList<int>{1018, 1018, 1018, 1018, 24}));
        QCOMPARE(rig.updates()->uploads().size(), 1);
        const BoardUpdateService::Upload &upload = rig.updates()->uploads().first();
        QVERIFY(upload.accepted);
        // Kind 2 matches the type in the firmware announcement.
        QCOMPARE(upload.kind, 2u);
        QVERIFY(upload.image == data);
        QCOMPARE(rig.progress.last()[0].toFloat(), 1.0f);
        QCOMPARE(rig.finished.size(), 1);
    }

    void applicationBinaryIsUnscrambledByTheBoard_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<uint32_t>("mode");
        for (uint32_t mode : {0u, 1u}) {
            // 4 is one word, 1001 and 2050 need padding, and 4072 is 4 × 1018.
            for (int size : {4, 1000, 1001, 2050, 4072, 5000}) {
                const QByteArray name = QByteArray::number(size) + " bytes, mode " + QByteArray::number(mode);
                QTest::newRow(name.constData()) << size << mode;
            }
        }
    }
    void applicationBinaryIsUnscrambledByTheBoard()
    {
        QFETCH(int, size);
        QFETCH(uint32_t, mode);
        UpdateRig rig;
        QVERIFY(rig.start());
        // Each size gets its own seed, so the rows do not share one scrambling.
        rig.updates()->setSeed(mode, 0xC0FFEE00u + uint32_t(size));
        const QByteArray data = randomBytes(size, quint32(size));
        QCOMPARE(rig.service.startSimBuild(bufferOf(data)), 0);
        QVERIFY(rig.waitForState(SoftwareUpdate::UpdateFinished));
        QCOMPARE(rig.updates()->uploads().size(), 1);
        const BoardUpdateService::Upload &upload = rig.updates()->uploads().first();
        // Application binaries arrive as kind 3.
        QCOMPARE(upload.kind, 3u);
        QVERIFY(upload.accepted);
        QVERIFY(upload.image == padded(data));

        // Only whole-word chunks travel scrambled, and only in mode 1.
        for (const QList<QVariant> &frame : rig.chunks) {
            const QByteArray payload = frame[2].toByteArray();
            if (frame[1].value<uint16_t>() != SoftwareUpdate::Channel || payload.startsWith(hex("AABBCCDD")))
                continue;
            // A chunk counts as scrambled when its bytes appear nowhere in the padded binary; for
            // example, a 1018-byte chunk (1018 % 4 = 2) must appear there unchanged even in mode
            // 1.
            const bool scrambled = !padded(data).contains(payload);
            QCOMPARE(scrambled, mode == 1 && payload.size() % 4 == 0);
        }
    }

    void wifiModuleVersionIsPolledUntilVerified()
    {
        UpdateRig rig;
        QVERIFY(rig.start());
        // Polling every 20 ms keeps the test short.
        rig.service.setVersionPollInterval(std::chrono::milliseconds(20));
        // The simulator answers unverified twice before it reports the version.
        rig.updates()->setWifiModuleUnverifiedPolls(2);
        rig.updates()->setWifiModuleVersion("3.1.0");
        QSignalSpy versions(&rig.service, &SoftwareUpdate::SetVersionESPReceived);
        QCOMPARE(rig.service.startUpdateFromMemory(bufferOf(randomBytes(3000, 10)), SoftwareUpdate::WifiModuleFirmware),
                 0);
        QVERIFY(rig.waitForState(SoftwareUpdate::UpdateFinished));
        QVERIFY(rig.updates()->uploads().first().accepted);
        QVERIFY(versions.wait(10000));
        QCOMPARE(versions[0][0].toBool(), true);
        QCOMPARE(versions[0][1].toString(), QString("3.1.0"));
        // Two unverified answers, then the verified one; on a busy machine one more poll
        // may have left before the verified answer came back.
        const int requests = rig.updates()->versionRequests();
        QVERIFY2(requests == 3 || requests == 4, qPrintable(QString::number(requests)));
        QVERIFY(!rig.service.isPollingWifiModuleVersion());
        // 150 ms is more than seven 20 ms intervals, long enough for a poll that is still running
        // to show in the count.
        QTest::qWait(150);
        QCOMPARE(rig.updates()->versionRequests(), requests);
        // The version is reported once, not once per poll.
        QCOMPARE(versions.size(), 1);
    }

    void boardThatFailsTheUpload_data()
    {
        QTest::addColumn<BoardUpdateService::Fault>("fault");
        QTest::addColumn<int>("afterChunks");
        QTest::addColumn<State>("state");
        QTest::newRow("refuses the announcement")
            << BoardUpdateService::Fault::Fail << 0 << SoftwareUpdate::UpdateError;
        QTest::newRow("fails after two chunks") << BoardUpdateService::Fault::Fail << 2 << SoftwareUpdate::UpdateError;
        QTest::newRow("times out after one chunk")
            << BoardUpdateService::Fault::TimeOut << 1 << SoftwareUpdate::TimedOut;
        QTest::newRow("application running")
            << BoardUpdateService::Fault::ApplicationRunning << 0 << SoftwareUpdate::AppStillRunning;
        QTest::newRow("falls silent after the announcement")
            << BoardUpdateService::Fault::Silent << 0 << SoftwareUpdate::TimedOut;
        QTest::newRow("falls silent after two chunks")
            << BoardUpdateService::Fault::Silent << 2 << SoftwareUpdate::TimedOut;
    }
    void boardThatFailsTheUpload()
    {
        QFETCH(BoardUpdateService::Fault, fault);
        QFETCH(int, afterChunks);
        QFETCH(State, state);
        UpdateRig rig;
        QVERIFY(rig.start());
        // 500 ms lets the silent rows reach TimedOut well within waitForState's 5 s.
        rig.service.setReplyLimit(std::chrono::milliseconds(500));
        rig.updates()->setFault(fault, afterChunks);
        QCOMPARE(rig.service.startSimBuild(bufferOf(randomBytes(5000, 11))), 0);
        QVERIFY(rig.waitForState(state));
        // Exactly afterChunks data chunks must have reached the board before it failed.
        QCOMPARE(rig.chunkSizes().size(), afterChunks);
        // The simulator records no upload as finished.
        QVERIFY(rig.updates()->uploads().isEmpty());
        QVERIFY(!statesOf(rig.states).contains(SoftwareUpdate::UpdateFinished));
    }

    // A second upload while one runs would make the board drop the first without a word,
    // and the first one's end would be taken for the second's: it is refused, sends
    // nothing, and the first goes on. Once the first has ended, the next one goes.
    void newUploadWaitsForTheRunningOne()
    {
        UpdateRig rig;
        QVERIFY(rig.start());
        rig.service.setReplyLimit(std::chrono::milliseconds(500));
        // The board goes silent after the first chunk, which leaves the first upload in
        // SendBinaryData.
        rig.updates()->setFault(BoardUpdateService::Fault::Silent, 1);
        rig.service.startUpdateFromMemory(bufferOf(randomBytes(5000, 12)), SoftwareUpdate::BoardFirmware);
        // Waiting for that chunk makes the second start fall inside the running upload.
        QTRY_COMPARE_WITH_TIMEOUT(rig.chunkSizes().size(), 1, 10000);
        // Clearing the fault lets a later upload finish.
        rig.updates()->setFault(BoardUpdateService::Fault::None);
        const QByteArray second = randomBytes(2500, 13);
        // A new spy, so any write from the refused starts shows up.
        QSignalSpy sent(&rig.service, &AbstractService::write);
        rig.states.clear();
        QCOMPARE(rig.service.startSimBuild(bufferOf(second)), -1);
        QCOMPARE(rig.service.startUpdateFromMemory(bufferOf(second), SoftwareUpdate::WifiModuleFirmware), -1);
        QCOMPARE(sent.size(), 0);
        QCOMPARE(rig.states.size(), 0);
        // The running upload keeps its command and state.
        QCOMPARE(rig.service.command(), SoftwareUpdate::BoardFirmware);
        QCOMPARE(rig.service.state(), SoftwareUpdate::SendBinaryData);
        // The refused application start must not reach the board as a seed request.
        QCOMPARE(rig.updates()->seedRequests(), 0);

        // The board never answered the first: it ends as timed out, and the next one goes.
        QVERIFY(rig.waitForState(SoftwareUpdate::TimedOut));
        // Once the first upload has timed out, the same start is accepted.
        QCOMPARE(rig.service.startSimBuild(bufferOf(second)), 0);
        QVERIFY(rig.waitForState(SoftwareUpdate::UpdateFinished));
        // The first upload never completed, so the simulator records only the second.
        QCOMPARE(rig.updates()->uploads().size(), 1);
        // 2500 is a multiple of 4, so padding leaves it unchanged.
        QVERIFY(rig.updates()->uploads().first().image == padded(second));
    }
};

HALVORA_TEST_GUILESS_MAIN(tst_SoftwareUpdate)
#include "tst_SoftwareUpdate.moc"
