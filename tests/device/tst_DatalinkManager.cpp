/*
 * Drives DatalinkManager through RecordingDataLink objects that the test feeds by hand. It adds
 * links, injects board replies built with BoardMessages, and then checks three things: the frames
 * the manager wrote on each link, the signals it emitted, and the state it reports. The static
 * helpers turn recorded frames and signal spies into string lists, so expectations read as short
 * literal tables. Identified builds the usual starting point, a manager with one identified link
 * whose recorded frames are cleared, and its activate completes the activation handshake. Most
 * checks inject first and then use QTRY_ or qWait so queued handling runs before counts are
 * compared.
 */
#include "BoardMessages.h"
#include "DatalinkCommChannel.h"
#include "DatalinkManager.h"
#include "ErrorHandler.h"
#include "LogCapture.h"
#include "QueuedCallCounter.h"
#include "RecordingDataLink.h"
#include "RegisteredTest.h"

#include <algorithm>
#include <memory>

#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <thread>

// The manager against datalinks that a test drives by hand: identification,
// activation and the routes of every message, the Wi-Fi key exchange, and the ways
// a board is lost (as one table). Timers are injected in milliseconds.
class tst_DatalinkManager : public QObject
{
    Q_OBJECT

    static LinkTimings shortTimings()
    {
        // Heartbeats come every 25 ms and the watchdog is 400 ms, sixteen intervals, so tests that
        // let it fire finish well under a second. The 300 ms waits elsewhere outlast the 150 ms
        // device-info limit, so a late second report or a deviceNotAvailable would show up.
        LinkTimings timings;
        timings.heartbeatInterval = std::chrono::milliseconds(25);
        timings.heartbeatWatchdog = std::chrono::milliseconds(400);
        timings.deviceInfoLimit = std::chrono::milliseconds(150);
        return timings;
    }

    // The link messages a datalink was given, as (type, size) of each frame's payload.
    static QStringList linkMessages(const RecordingDataLink &link)
    {
        // Each recorded frame loses its first 6 bytes. A channel-0 payload of at least 12 bytes
        // becomes "type/size", with the type read little-endian at payload offset 4, so a 68-byte
        // payload of type 0 reads "0/68". Anything else, short channel-0 frames included, becomes
        // "chN " plus its hex, so an unexpected frame still shows in a failed comparison.
        QStringList messages;
        for (const RecordingDataLink::Sent &sent : link.sent) {
            const QByteArray payload = sent.frame.mid(6);
            if (sent.channel == 0 && payload.size() >= 12)
                messages << QStringLiteral("%1/%2")
                                .arg(qFromLittleEndian<quint16>(payload.constData() + 4))
                                .arg(payload.size());
            else
                messages << QStringLiteral("ch%1 %2").arg(sent.channel).arg(QString(payload.toHex()));
        }
        return messages;
    }

    static QByteArray boardHeartbeat(AbstractDataLink::LinkType link, bool active = true,
                                     const QByteArray &serial = "SN-7", uint16_t version = 1)
    {
        // With the defaults this is a version-1 board with serial "SN-7" that marks the link as
        // active. Passing active=false models a board that is not yet using the link, as before
        // activation. The trailing 12 comes back as the fourth argument of deviceInfoReceived.
        return BoardMessages::heartbeat(version, serial, 1, active, link, 12);
    }

    // Board heartbeats that each carry their number in the serial.
    static void receiveNumberedHeartbeats(RecordingDataLink &link, DatalinkChannelId channel, int from, int count)
    {
        // Serials run from `from` to `from + count - 1`. A batch started at the end of an earlier
        // one continues the numbering, so the combined stream can be checked against
        // numberedSerials of the total.
        for (int i = from; i < from + count; ++i)
            link.receive(channel, boardHeartbeat(AbstractDataLink::USB, false, "SN-" + QByteArray::number(i)));
    }

    static QStringList serials(const QSignalSpy &heartbeats)
    {
        // Takes the first argument of each captured emission as text, in emission order. Comparing
        // the result with numberedSerials therefore checks both completeness and order.
        QStringList received;
        for (const QList<QVariant> &args : heartbeats)
            received << args.at(0).toString();
        return received;
    }

    static QStringList numberedSerials(int count)
    {
        // Yields "SN-0" up to "SN-(count-1)". A count of 0 gives an empty list, which is what the
        // service-payload row expects.
        QStringList expected;
        for (int i = 0; i < count; ++i)
            expected << QStringLiteral("SN-%1").arg(i);
        return expected;
    }

    // A manager with one datalink that has come up and been identified over it.
    struct Identified
    {
        // Declared before link, so it is destroyed after it. Only the QPointer is released there;
        // the link object itself goes when the manager deletes its children.
        DatalinkManager manager;
        // A QPointer so tests can see the manager delete the link (removal, board loss) and can
        // check for null before touching it again.
        QPointer<RecordingDataLink> link;

        explicit Identified(AbstractDataLink::LinkType type, const LinkTimings &timings = shortTimings())
            : manager(nullptr, timings)
        {
            // Allocated on the heap because addDatalink reparents it to the manager, which then
            // owns and deletes it.
            link = new RecordingDataLink(type);
            manager.addDatalink(link);
            // Only the Wi-Fi link needs an explicit Connected report. A USB link is already
            // reported Connected when it is added.
            if (type == AbstractDataLink::WiFi)
                link->reportState(AbstractDataLink::Connected);
            // Lets the queued state change run, so the device-information request goes out before
            // the board's heartbeat arrives.
            QTest::qWait(1);
            // The heartbeat carries active=false, so the board is identified without the link
            // becoming active.
            link->receive(0, boardHeartbeat(type, false));
            QTest::qWait(1);
            // Cleared so each test sees only frames caused by its own steps.
            link->sent.clear();
        }

        void activate(AbstractDataLink::LinkType type)
        {
            // Sends the request and then injects the board's acceptance over the same link.
            // qWait(1) lets the queued handling make the link active before the caller continues.
            manager.setActiveDatalinkConnection(type);
            link->receive(0, BoardMessages::setActiveReply(1, type, true));
            QTest::qWait(1);
        }
    };

private slots:
    void adoptsOneDatalinkOfEachType()
    {
        DatalinkManager manager;
        QSignalSpy usbState(&manager, &DatalinkManager::usbLinkStateChanged);
        auto *usb = new RecordingDataLink(AbstractDataLink::USB);
        auto *wifi = new RecordingDataLink(AbstractDataLink::WiFi);
        RecordingDataLink secondUsb(AbstractDataLink::USB);
        RecordingDataLink bluetooth(AbstractDataLink::Bluetooth);

        // Adoption returns 0. A second link of a type already held returns -1 and leaves that link
        // untouched.
        QCOMPARE(manager.addDatalink(usb), 0);
        QCOMPARE(usb->parent(), &manager);
        QCOMPARE(usb->startReadingCalls, 1);
        // Adding the USB link reports its state once, and usbLinkState is already Connected
        // without any report from the link.
        QCOMPARE(usbState.count(), 1);
        QCOMPARE(manager.addDatalink(wifi), 0);
        QCOMPARE(manager.addDatalink(&secondUsb), -1);
        QCOMPARE(secondUsb.parent(), nullptr);
        // A Bluetooth link also returns 0, yet getDatalink gives nullptr and btLinkState stays
        // NotAvailable, so it is accepted without being held.
        QCOMPARE(manager.addDatalink(&bluetooth), 0);
        QCOMPARE(manager.getDatalink(AbstractDataLink::USB), usb);
        QCOMPARE(manager.getDatalink(AbstractDataLink::WiFi), wifi);
        QCOMPARE(manager.getDatalink(AbstractDataLink::Bluetooth), nullptr);
        QCOMPARE(manager.usbLinkState(), AbstractDataLink::Connected);
        QCOMPARE(manager.wifiLinkState(), AbstractDataLink::Created);
        QCOMPARE(manager.btLinkState(), AbstractDataLink::NotAvailable);

        // Deleting the link directly, not through the manager, is enough for the manager to forget
        // it and report Wi-Fi as NotAvailable.
        delete wifi;
        QCOMPARE(manager.getDatalink(AbstractDataLink::WiFi), nullptr);
        QCOMPARE(manager.wifiLinkState(), AbstractDataLink::NotAvailable);
    }

    void identifiesTheBoardOverTheLinkThatCameUp()
    {
        DatalinkManager manager(nullptr, shortTimings());
        QSignalSpy info(&manager, &DatalinkManager::deviceInfoReceived);
        QSignalSpy notAvailable(&manager, &DatalinkManager::deviceNotAvailable);
        auto *usb = new RecordingDataLink(AbstractDataLink::USB);
        manager.addDatalink(usb);
        QVERIFY(usb->sent.isEmpty()); // the state change is handled from the event queue
        QTRY_COMPARE(usb->sent.size(), 1);
        // The request's 6-byte frame header is compared byte for byte. The part after that header
        // and 12 more payload bytes must equal the comm channel's own heartbeat.
        QCOMPARE(usb->sent[0].frame.left(6).toHex(), QByteArray("cdab00004a00"));
        QCOMPARE(usb->sent[0].frame.mid(6 + 12), manager.commChannel()->heartbeat());

        // Two identical heartbeats give a single deviceInfoReceived. The 300 ms wait, twice the
        // info limit, confirms that no second report and no deviceNotAvailable follow.
        usb->receive(0, boardHeartbeat(AbstractDataLink::USB, false, "SN-42"));
        usb->receive(0, boardHeartbeat(AbstractDataLink::USB, false, "SN-42"));
        QTRY_COMPARE(info.count(), 1);
        QTest::qWait(300);
        QCOMPARE(info.count(), 1);
        QCOMPARE(info[0][0].toString(), QString("SN-42"));
        // Argument 1 is the board type the heartbeat carried, argument 2 the link it came over,
        // and argument 3 the 12 passed in boardHeartbeat.
        QCOMPARE(info[0][1].value<dlComm::Type>(), dlComm::Type(1));
        QCOMPARE(info[0][2].value<AbstractDataLink::LinkType>(), AbstractDataLink::USB);
        QCOMPARE(info[0][3].value<int32_t>(), 12);
        QCOMPARE(notAvailable.count(), 0);
    }

    void boardThatDoesNotAnswerIsNotAvailable()
    {
        DatalinkManager manager(nullptr, shortTimings());
        QSignalSpy notAvailable(&manager, &DatalinkManager::deviceNotAvailable);
        // No heartbeat is ever injected, so only the device-info limit can end the wait. The 10 s
        // is an upper bound, not the expected time.
        manager.addDatalink(new RecordingDataLink(AbstractDataLink::USB));
        QVERIFY(notAvailable.wait(10000));
        QCOMPARE(notAvailable.count(), 1);
    }

    void wifiComingUpAsksTwiceAndReportsOnce()
    {
        DatalinkManager manager(nullptr, shortTimings());
        QSignalSpy info(&manager, &DatalinkManager::deviceInfoReceived);
        QSignalSpy notAvailable(&manager, &DatalinkManager::deviceNotAvailable);
        auto *wifi = new RecordingDataLink(AbstractDataLink::WiFi);
        manager.addDatalink(wifi);
        wifi->reportState(AbstractDataLink::Connected);
        // Both requests are the same 68-byte type-0 message. A single answer from the board still
        // yields one report.
        QCOMPARE(wifi->sent.size(), 1); // the direct subscription asks at once
        QTRY_COMPARE(wifi->sent.size(), 2);
        QCOMPARE(linkMessages(*wifi), (QStringList{"0/68", "0/68"}));
        wifi->receive(0, boardHeartbeat(AbstractDataLink::WiFi, false));
        QTRY_COMPARE(info.count(), 1);
        QCOMPARE(info[0][2].value<AbstractDataLink::LinkType>(), AbstractDataLink::WiFi);
        QTest::qWait(300);
        QCOMPARE(notAvailable.count(), 0);
    }

    void writesGoOverTheActiveLinkOnly()
    {
        Identified board(AbstractDataLink::USB);
        // Before any activation a write has no link to go over and is dropped.
        board.manager.write(1, true, "AB");
        QVERIFY(board.link->sent.isEmpty());

        QSignalSpy changed(&board.manager, &DatalinkManager::activeLinkTypeChanged);
        QSignalSpy connected(&board.manager, &DatalinkManager::isConnected);
        board.manager.setActiveDatalinkConnection(AbstractDataLink::USB);
        // The first heartbeat has no active link to go over; the request goes straight to USB.
        QCOMPARE(linkMessages(*board.link), QStringList{"1/48"});
        // Pins two bytes of the request payload at offset 44.
        QCOMPARE(board.link->sent[0].frame.mid(6 + 44, 2).toHex(), QByteArray("0100"));
        // The active type stays None until the board accepts, so the write on the next line is
        // still dropped, and sent stays at the one request.
        QCOMPARE(board.manager.activeLinkType(), AbstractDataLink::None);
        board.manager.write(1, true, "AB");
        QCOMPARE(board.link->sent.size(), 1);

        // Acceptance emits activeLinkTypeChanged and isConnected(true) once each and tells the
        // link once that it is active.
        board.link->receive(0, BoardMessages::setActiveReply(1, AbstractDataLink::USB, true));
        QTRY_COMPARE(changed.count(), 1);
        QCOMPARE(board.manager.activeLinkType(), AbstractDataLink::USB);
        QCOMPARE(connected.count(), 1);
        QCOMPARE(connected[0][0].toBool(), true);
        QCOMPARE(board.link->activeLinkTypes, QList<AbstractDataLink::LinkType>{AbstractDataLink::USB});

        board.link->sent.clear();
        board.manager.write(1, true, "AB");
        QCOMPARE(board.link->sent.size(), 1);
        // The whole frame is 8 bytes: the 6-byte header followed by the two payload bytes "AB"
        // (hex 4142). isReliable carries the write's second argument.
        QCOMPARE(board.link->sent[0].frame.toHex(), QByteArray("cdab010008004142"));
        QCOMPARE(board.link->sent[0].isReliable, true);
        // At 25 ms per heartbeat, three 56-byte heartbeats arrive within about 75 ms once the link
        // is active.
        QTRY_VERIFY(linkMessages(*board.link).count("0/56") >= 3); // heartbeats now reach the board
    }

    void repeatedActivationRequestsAreSentAgain()
    {
        Identified board(AbstractDataLink::USB);
        // The second identical request is not suppressed: both reach the link.
        board.manager.setActiveDatalinkConnection(AbstractDataLink::USB);
        board.manager.setActiveDatalinkConnection(AbstractDataLink::USB);
        QCOMPARE(linkMessages(*board.link), (QStringList{"1/48", "1/48"}));
    }

    void oversizePayloadIsNotSent()
    {
        Identified board(AbstractDataLink::USB);
        board.activate(AbstractDataLink::USB);
        board.link->sent.clear();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Refusing a payload of 1019 bytes on channel 4"));
        // A 1018-byte payload makes a 1024-byte frame, so 1019 bytes would exceed that size and is
        // refused with a warning. ignoreMessage also fails the test if the warning does not
        // appear.
        board.manager.write(4, true, QByteArray(1019, 'x'));
        board.manager.write(4, true, QByteArray(1018, 'x'));
        QCOMPARE(board.link->sent.size(), 1);
        QCOMPARE(board.link->sent[0].frame.size(), 1024);
    }

    void refusedActivationChangesNothing()
    {
        Identified board(AbstractDataLink::USB);
        QSignalSpy changed(&board.manager, &DatalinkManager::activeLinkTypeChanged);
        QSignalSpy connected(&board.manager, &DatalinkManager::isConnected);
        board.manager.setActiveDatalinkConnection(AbstractDataLink::USB);
        QTest::ignoreMessage(QtDebugMsg, "Could not set active Datalink");
        // A refusal only logs the debug line. The 20 ms wait lets queued handling run before
        // checking that no signal fired and the type is still None.
        board.link->receive(0, BoardMessages::setActiveReply(1, AbstractDataLink::USB, false));
        QTest::qWait(20);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(connected.count(), 0);
        QCOMPARE(board.manager.activeLinkType(), AbstractDataLink::None);
    }

    void acceptedNoneEndsTheConnection()
    {
        Identified board(AbstractDataLink::USB);
        board.activate(AbstractDataLink::USB);
        QSignalSpy connected(&board.manager, &DatalinkManager::isConnected);
        board.link->sent.clear();
        // The request for None stops the watchdog at once, before the board has answered.
        board.manager.setActiveDatalinkConnection(AbstractDataLink::None);
        QCOMPARE(linkMessages(*board.link), QStringList{"1/48"}); // over the still active link
        QVERIFY(!board.manager.commChannel()->isWatchdogRunning());
        // Only the acceptance of None emits isConnected(false). The active type remains None
        // throughout.
        board.link->receive(0, BoardMessages::setActiveReply(1, AbstractDataLink::None, true));
        QTRY_COMPARE(connected.count(), 1);
        QCOMPARE(connected[0][0].toBool(), false);
        QCOMPARE(board.manager.activeLinkType(), AbstractDataLink::None);
    }

    void wifiActivationFetchesTheDatagramKeys()
    {
        Identified board(AbstractDataLink::WiFi);
        QSignalSpy completed(&board.manager, &DatalinkManager::wifiConnectionCompleted);
        board.manager.setActiveDatalinkConnection(AbstractDataLink::WiFi);
        QCOMPARE(board.link->selfTimeoutEnabled, false);
        board.link->sent.clear();
        board.link->receive(0, BoardMessages::setActiveReply(1, AbstractDataLink::WiFi, true));
        QTRY_COMPARE(completed.count(), 1);
        // Becoming active makes the Wi-Fi link ask for its keys, straight over Wi-Fi.
        QCOMPARE(linkMessages(*board.link).first(), QString("3/12"));

        // A 32-byte key and a 16-byte IV. The test only checks that the link receives them
        // unchanged.
        const QByteArray key = QByteArray::fromHex("00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF");
        const QByteArray iv = QByteArray::fromHex("0F0E0D0C0B0A09080706050403020100");
        board.link->receive(0, BoardMessages::keys(1, key, iv));
        QTRY_COMPARE(board.link->aesKey, key);
        QCOMPARE(board.link->aesIv, iv);

        board.manager.setActiveDatalinkConnection(AbstractDataLink::USB);
        QCOMPARE(board.link->selfTimeoutEnabled, true);
    }

    void handedOnDatalinkLeavesItsFormerManager()
    {
        DatalinkManager pending(nullptr, shortTimings());
        DatalinkManager adopting(nullptr, shortTimings());
        QSignalSpy pendingData(&pending, &DatalinkManager::DataReady);
        QSignalSpy adoptingData(&adopting, &DatalinkManager::DataReady);
        auto *usb = new RecordingDataLink(AbstractDataLink::USB);
        pending.addDatalink(usb);
        // Adding a link already held by another manager moves it. Data on channel 5 then reaches
        // DataReady of the adopting manager only.
        adopting.addDatalink(usb);
        usb->receive(5, "payload");
        QCOMPARE(pendingData.count(), 0);
        QCOMPARE(adoptingData.count(), 1);
    }

    // The link protocol is handed its messages from the event loop, in order; a burst
    // of them wakes the loop once, and the payloads of the services wake it not at all.
    void burstWakesTheEventLoopOnce_data()
    {
        // channel is where 300 numbered heartbeats are injected. handedToLinkProtocol is the
        // expected count of HeartbeatReceived, and wakeUps the expected count on
        // QueuedCallCounter.
        QTest::addColumn<int>("channel");
        QTest::addColumn<int>("handedToLinkProtocol");
        QTest::addColumn<int>("wakeUps");

        QTest::newRow("link messages") << 0 << 300 << 1;
        QTest::newRow("service payloads") << 5 << 0 << 0;
    }
    void burstWakesTheEventLoopOnce()
    {
        QFETCH(int, channel);
        QFETCH(int, handedToLinkProtocol);
        QFETCH(int, wakeUps);

        DatalinkManager manager(nullptr, shortTimings());
        auto *usb = new RecordingDataLink(AbstractDataLink::USB);
        manager.addDatalink(usb);
        QTRY_COMPARE(usb->sent.size(), 1); // the device information request
        QSignalSpy heartbeats(manager.commChannel(), &DatalinkCommChannel::HeartbeatReceived);
        QSignalSpy payloads(&manager, &DatalinkManager::DataReady);

        // Counts from this point, so the device-information request made earlier does not enter
        // wakeUps.
        QueuedCallCounter queued;
        receiveNumberedHeartbeats(*usb, DatalinkChannelId(channel), 0, 300);
        QCOMPARE(heartbeats.count(), 0); // never from within the link's emission
        // DataReady fires synchronously for all 300 receipts in both rows. Only channel 0 goes on
        // to the comm channel, and only later.
        QCOMPARE(payloads.count(), 300);
        QTRY_COMPARE(heartbeats.count(), handedToLinkProtocol);
        // The second comparison after 20 ms shows nothing more was handed on once the expected
        // count was reached.
        QTest::qWait(20);
        QCOMPARE(heartbeats.count(), handedToLinkProtocol);
        QCOMPARE(serials(heartbeats), numberedSerials(handedToLinkProtocol));
        QCOMPARE(queued.calls, wakeUps);
    }

    // A long burst is handed on over several turns of the event loop, so that a timer
    // due meanwhile fires before its end; messages that arrive in between take their
    // place behind it.
    void longBurstLeavesTheEventLoopItsTurns()
    {
        // Later heartbeats are numbered from Burst on. The final serial check passes only if all
        // 1000 land behind the whole first burst.
        constexpr int Burst = 5000;
        constexpr int Later = 1000;
        DatalinkManager manager(nullptr, shortTimings());
        auto *usb = new RecordingDataLink(AbstractDataLink::USB);
        manager.addDatalink(usb);
        QTRY_COMPARE(usb->sent.size(), 1);
        QSignalSpy heartbeats(manager.commChannel(), &DatalinkCommChannel::HeartbeatReceived);

        QList<int> seenByTimer;
        // An interval of 0 makes the timer fire on each turn of the event loop. Each firing
        // records how many heartbeats had been handed on by then.
        QTimer everyTurn;
        everyTurn.setInterval(0);
        connect(&everyTurn, &QTimer::timeout, this, [&] {
            const int handedOn = int(heartbeats.count());
            if (handedOn > 0 && handedOn < Burst && seenByTimer.isEmpty())
                receiveNumberedHeartbeats(*usb, 0, Burst, Later);
            seenByTimer << handedOn;
        });
        receiveNumberedHeartbeats(*usb, 0, 0, Burst);
        everyTurn.start();
        QTRY_COMPARE_WITH_TIMEOUT(heartbeats.count(), Burst + Later, 30000);
        everyTurn.stop();

        // A recorded count strictly between 0 and 5000 shows that the burst was split across
        // turns.
        QVERIFY2(std::any_of(seenByTimer.cbegin(), seenByTimer.cend(),
                             [](int handedOn) { return handedOn > 0 && handedOn < Burst; }),
                 "the burst was handed on in one turn of the event loop");
        QCOMPARE(serials(heartbeats), numberedSerials(Burst + Later));
    }

    // A manager that goes with messages still waiting hands none of them on.
    void managerThatGoesHandsNothingOn_data()
    {
        // Chooses whether the manager is destroyed before any heartbeat is handed on or after some
        // have been.
        QTest::addColumn<bool>("afterFirstSlice");
        QTest::newRow("before the first slice") << false;
        QTest::newRow("between slices") << true;
    }
    void managerThatGoesHandsNothingOn()
    {
        QFETCH(bool, afterFirstSlice);
        constexpr int Burst = 5000;
        // Held in a unique_ptr so the manager can be destroyed midway, which also deletes the USB
        // link it owns.
        auto manager = std::make_unique<DatalinkManager>(nullptr, shortTimings());
        auto *usb = new RecordingDataLink(AbstractDataLink::USB);
        manager->addDatalink(usb);
        QTRY_COMPARE(usb->sent.size(), 1);
        // The QPointer shows the comm channel is deleted with the manager. Deleting it also
        // removes the counting connection, whose context is this test object.
        QPointer<DatalinkCommChannel> commChannel = manager->commChannel();
        int handedOn = 0;
        connect(commChannel, &DatalinkCommChannel::HeartbeatReceived, this, [&] { ++handedOn; });

        receiveNumberedHeartbeats(*usb, 0, 0, Burst);
        if (afterFirstSlice) {
            QTRY_VERIFY(handedOn > 0);
            QVERIFY2(handedOn < Burst, "the burst was handed on in one turn of the event loop");
        }
        const int beforeLeaving = handedOn;
        manager.reset();
        QVERIFY(commChannel.isNull());
        // Gives any queued hand-off 50 ms to run. The count must stay where it was when the
        // manager went.
        QTest::qWait(50);
        QCOMPARE(handedOn, beforeLeaving);
    }

    void boardLoss_data()
    {
        // Expected counts of DisconnectDatalinkSignal, isConnected(false) and deviceNotAvailable,
        // whether the USB link is still held, and isDeviceInfoReported afterwards.
        QTest::addColumn<QString>("event");
        QTest::addColumn<int>("disconnects");
        QTest::addColumn<int>("notConnected");
        QTest::addColumn<int>("notAvailable");
        QTest::addColumn<bool>("usbHeld");
        QTest::addColumn<bool>("infoReported");

        QTest::newRow("heartbeat watchdog") << "watchdog" << 1 << 1 << 0 << false << false;
        QTest::newRow("active link invalid") << "invalid active" << 1 << 0 << 0 << false << true;
        QTest::newRow("other link invalid") << "invalid other" << 0 << 0 << 0 << false << true;
        QTest::newRow("board reports the active link as not active") << "inactive flag" << 1 << 0 << 0 << true << true;
        // The second report finds the link gone: with no transport left the board is lost.
        QTest::newRow("last link invalid twice") << "invalid twice" << 2 << 1 << 1 << false << true;
    }
    void boardLoss()
    {
        QFETCH(QString, event);
        QFETCH(int, disconnects);
        QFETCH(int, notConnected);
        QFETCH(int, notAvailable);
        QFETCH(bool, usbHeld);
        QFETCH(bool, infoReported);

        Identified board(AbstractDataLink::USB);
        auto *wifi = new RecordingDataLink(AbstractDataLink::WiFi);
        board.manager.addDatalink(wifi);
        // In every row the acceptance arrives over the USB link. For "invalid other" it names
        // Wi-Fi, so the USB link that fails is not the active one.
        board.activate(event == "invalid other" ? AbstractDataLink::WiFi : AbstractDataLink::USB);

        QSignalSpy disconnect(&board.manager, &DatalinkManager::DisconnectDatalinkSignal);
        QSignalSpy connected(&board.manager, &DatalinkManager::isConnected);
        QSignalSpy unavailable(&board.manager, &DatalinkManager::deviceNotAvailable);
        if (event == "watchdog") {
            QTest::ignoreMessage(QtDebugMsg, "Heartbeat Timeout");
            // Nothing is injected after activation, so the 400 ms watchdog fires. 10 s is only an
            // upper bound.
            QVERIFY(disconnect.wait(10000));
        } else if (event == "invalid active" || event == "invalid other") {
            board.link->reportState(AbstractDataLink::Invalid);
        } else if (event == "inactive flag") {
            board.link->receive(0, boardHeartbeat(AbstractDataLink::USB, false));
        } else if (event == "invalid twice") {
            // Leaves USB as the only transport before it fails twice.
            delete wifi;
            // A transport that fails reports it, and reports it again as it goes.
            board.link->reportState(AbstractDataLink::Invalid);
            board.link->reportState(AbstractDataLink::Invalid);
        }
        // Lets queued handling of the injected event finish before anything is counted.
        QTest::qWait(50);
        QCOMPARE(disconnect.count(), disconnects);
        QCOMPARE(connected.count(), notConnected);
        // Every isConnected emitted on board loss must carry false.
        for (const QList<QVariant> &args : connected)
            QCOMPARE(args.at(0).toBool(), false);
        QCOMPARE(unavailable.count(), notAvailable);
        QCOMPARE(board.manager.getDatalink(AbstractDataLink::USB) != nullptr, usbHeld);
        // Only the watchdog row clears the reported identity, which lets a later heartbeat report
        // the board again.
        QCOMPARE(board.manager.isDeviceInfoReported(), infoReported);
    }

    // The watchdog judges the board by what reached the program: when it fires while
    // bytes that had arrived are not yet taken in (a busy thread), it waits for them,
    // and drops the board only when they held no heartbeat, or when they stay where
    // they are for another watchdog's time; a thread that takes them in slowly, for
    // longer than that, is no stall. The same over either transport.
    void watchdogWaitsForWhatArrived_data()
    {
        // arrived selects what the pending bytes hold, and dropped whether the board must be lost
        // in the end.
        QTest::addColumn<AbstractDataLink::LinkType>("type");
        QTest::addColumn<QString>("arrived");
        QTest::addColumn<bool>("dropped");
        QTest::newRow("USB: a heartbeat among what arrived") << AbstractDataLink::USB << "heartbeat" << false;
        QTest::newRow("Wi-Fi: a heartbeat among what arrived") << AbstractDataLink::WiFi << "heartbeat" << false;
        QTest::newRow("USB: other messages only") << AbstractDataLink::USB << "other" << true;
        QTest::newRow("Wi-Fi: other messages only") << AbstractDataLink::WiFi << "other" << true;
        QTest::newRow("Wi-Fi: taken in slowly, then a heartbeat") << AbstractDataLink::WiFi << "slowly" << false;
        QTest::newRow("USB: bytes that are never taken in") << AbstractDataLink::USB << "stuck" << true;
        QTest::newRow("USB: nothing") << AbstractDataLink::USB << "nothing" << true;
    }
    void watchdogWaitsForWhatArrived()
    {
        QFETCH(AbstractDataLink::LinkType, type);
        QFETCH(QString, arrived);
        QFETCH(bool, dropped);

        Identified board(type);
        board.activate(type);
        QSignalSpy disconnect(&board.manager, &DatalinkManager::DisconnectDatalinkSignal);
        QSignalSpy fired(board.manager.commChannel(), &DatalinkCommChannel::HeartbeatWatchdogTimeout);
        if (dropped)
            QTest::ignoreMessage(QtDebugMsg, "Heartbeat Timeout");
        // With nothing pending, the watchdog fires exactly once and drops the board without a
        // second look.
        if (arrived == "nothing") {
            QVERIFY(disconnect.wait(10000));
            QCOMPARE(fired.count(), 1);
            return;
        }
        // The slow row announces 1300 bytes so that twelve takeIn calls of 100 plus the final one
        // of 100 add up to it. Other rows announce 100 for their single takeIn.
        board.link->arrive(arrived == "slowly" ? 1300 : 100);
        // It fired, and looks again rather than dropping the board.
        QTRY_VERIFY_WITH_TIMEOUT(fired.count() >= 2, 10000);
        QCOMPARE(disconnect.count(), 0);
        // Created after the watchdog fired, so it counts only heartbeats from the bytes taken in
        // below.
        QSignalSpy heartbeats(board.manager.commChannel(), &DatalinkCommChannel::HeartbeatReceived);
        if (arrived == "slowly") {
            // What had arrived goes in by parts over more than a watchdog's time.
            for (int part = 0; part < 12; ++part) {
                board.link->takeIn(100, 5, "other");
                QTest::qWait(50);
            }
            QCOMPARE(disconnect.count(), 0);
        }
        // Here the last 100 bytes carry a heartbeat of the link's own type with the active flag
        // set.
        if (arrived == "heartbeat" || arrived == "slowly")
            board.link->takeIn(100, 0, boardHeartbeat(type, true));
        else if (arrived == "other")
            board.link->takeIn(100, 5, "other");
        // In dropped rows the board goes even though bytes had been pending when the watchdog
        // first fired.
        if (dropped) {
            QTRY_COMPARE_WITH_TIMEOUT(disconnect.count(), 1, 10000);
        } else {
            // The heartbeat gave the board a watchdog's time again.
            QVERIFY(heartbeats.wait(10000));
            QCOMPARE(disconnect.count(), 0);
            // The watchdog was started again rather than stopped, so the board is still watched.
            QVERIFY(board.manager.commChannel()->isWatchdogRunning());
        }
    }

    // The program itself held past the watchdog (stopped, a laptop's lid): nothing the
    // board sent could be read meanwhile, and on waking the late watchdog comes before
    // the heartbeats that wait unread. They are read, and the board stays, after every
    // hold however many come; a board that sent nothing meanwhile is lost all the same.
    void heldProgramReadsWhatWaitedBeforeTheBoardIsLost_data()
    {
        // heartbeatWaited decides whether the last hold finds heartbeats waiting. Holds before the
        // last always have them.
        QTest::addColumn<AbstractDataLink::LinkType>("type");
        QTest::addColumn<bool>("heartbeatWaited");
        QTest::addColumn<int>("holds");
        QTest::newRow("Wi-Fi: heartbeats waited") << AbstractDataLink::WiFi << true << 1;
        QTest::newRow("USB: heartbeats waited") << AbstractDataLink::USB << true << 1;
        QTest::newRow("Wi-Fi: nothing waited") << AbstractDataLink::WiFi << false << 1;
        QTest::newRow("Wi-Fi: held twice, heartbeats waited each time") << AbstractDataLink::WiFi << true << 2;
        QTest::newRow("USB: held three times, heartbeats waited each time") << AbstractDataLink::USB << true << 3;
        QTest::newRow("Wi-Fi: held twice, nothing waited the second time") << AbstractDataLink::WiFi << false << 2;
    }
    void heldProgramReadsWhatWaitedBeforeTheBoardIsLost()
    {
        QFETCH(AbstractDataLink::LinkType, type);
        QFETCH(bool, heartbeatWaited);
        QFETCH(int, holds);
        Identified board(type);
        board.activate(type);
        QSignalSpy disconnect(&board.manager, &DatalinkManager::DisconnectDatalinkSignal);
        QSignalSpy heartbeats(board.manager.commChannel(), &DatalinkCommChannel::HeartbeatReceived);
        for (int hold = 1; hold <= holds; ++hold) {
            // Nothing of the program runs for three watchdogs' time.
            std::this_thread::sleep_for(3 * shortTimings().heartbeatWatchdog);
            // What waited is read once the program runs again, after the late watchdog: a
            // timer due now, which comes after the overdue watchdog. Before the last hold
            // the board always sent its heartbeats.
            if (heartbeatWaited || hold < holds) {
                // Uses the manager as context so the call is dropped if the manager is gone. The
                // null check covers a manager that is still alive but has already deleted the
                // link.
                QTimer::singleShot(1, Qt::PreciseTimer, &board.manager, [&board, type] {
                    if (!board.link)
                        return; // the board was dropped before its heartbeats were read
                    board.link->arrive(100);
                    board.link->takeIn(100, 0, boardHeartbeat(type, true));
                });
                // 2 s after waking is ample for the 1 ms timer and the queued hand-off.
                QVERIFY2(
                    heartbeats.wait(2000),
                    qPrintable(QStringLiteral("hold %1: the board was lost before its waiting heartbeats were read")
                                   .arg(hold)));
                // The extra 100 ms confirms that the late watchdog did not disconnect afterwards.
                QTest::qWait(100);
                QCOMPARE(disconnect.count(), 0);
                QVERIFY(board.manager.commChannel()->isWatchdogRunning());
            } else {
                QTest::ignoreMessage(QtDebugMsg, "Heartbeat Timeout");
                // On the last hold nothing arrives, so the watchdog ends the board as it would
                // without a hold.
                QTRY_COMPARE_WITH_TIMEOUT(disconnect.count(), 1, 10000);
            }
        }
    }

    // A board that answered for a while and then went silent (it froze) is no program
    // that was held: its watchdog, started again by every heartbeat, fires on time, and
    // the board is lost without a look after a hold.
    void aBoardThatWentSilentIsNoHeldProgram_data()
    {
        QTest::addColumn<int>("heartbeats"); // one every heartbeat interval, then silence
        QTest::newRow("silent at once") << 0;
        QTest::newRow("silent after 10 heartbeats") << 10;
        QTest::newRow("silent after 20 heartbeats") << 20;
    }
    void aBoardThatWentSilentIsNoHeldProgram()
    {
        QFETCH(int, heartbeats);
        // A hold shows from twice the heartbeat interval on: long enough here that a busy
        // machine's late timer is no hold either.
        LinkTimings timings = shortTimings();
        // Twice the 500 ms interval makes 1000 ms the point at which a hold shows, and the
        // watchdog is 1500 ms.
        timings.heartbeatInterval = std::chrono::milliseconds(500);
        timings.heartbeatWatchdog = std::chrono::milliseconds(1500);
        Identified board(AbstractDataLink::WiFi, timings);
        board.activate(AbstractDataLink::WiFi);
        LogCapture held([](QtMsgType, const QMessageLogContext &, const QString &text) {
            return text.startsWith(QLatin1String("The program was held"));
        });
        QSignalSpy disconnect(&board.manager, &DatalinkManager::DisconnectDatalinkSignal);
        // Heartbeats for longer than a hold's length since the watchdog first started.
        for (int beat = 0; beat < heartbeats; ++beat) {
            // 150 ms spacing is well inside the 500 ms interval. Twenty beats span about 3000 ms,
            // past the 1000 ms hold threshold.
            QTest::qWait(150);
            board.link->receive(0, boardHeartbeat(AbstractDataLink::WiFi, true));
        }
        // The watchdog fires 1500 ms after the last heartbeat and must be treated as an ordinary
        // board loss.
        QTest::ignoreMessage(QtDebugMsg, "Heartbeat Timeout");
        QTRY_COMPARE_WITH_TIMEOUT(disconnect.count(), 1, 10000);
        QVERIFY2(held.lines().isEmpty(), qPrintable("a board that went silent was taken for a held program: "
                                                    + held.lines().join(QLatin1Char('|'))));
    }

    void removedActiveLinkKeepsItsTypeAndDropsWrites()
    {
        Identified board(AbstractDataLink::USB);
        board.activate(AbstractDataLink::USB);
        // Removing the active link keeps USB as the active type. The link object is deleted later,
        // hence the QTRY on its QPointer.
        board.manager.removeDatalink(AbstractDataLink::USB);
        QCOMPARE(board.manager.activeLinkType(), AbstractDataLink::USB);
        QTRY_VERIFY(board.link.isNull());
        board.manager.write(1, true, "AB"); // nowhere to go, and no crash
    }

    void identityIsReportedAgainAfterAWatchdogTimeout()
    {
        DatalinkManager manager(nullptr, shortTimings());
        QSignalSpy info(&manager, &DatalinkManager::deviceInfoReceived);
        auto *usb = new RecordingDataLink(AbstractDataLink::USB);
        auto *wifi = new RecordingDataLink(AbstractDataLink::WiFi);
        manager.addDatalink(usb);
        manager.addDatalink(wifi);
        // No wait precedes this heartbeat. The USB link counts as Connected from the moment it is
        // added.
        usb->receive(0, boardHeartbeat(AbstractDataLink::USB, false));
        QTRY_COMPARE(info.count(), 1);
        manager.setActiveDatalinkConnection(AbstractDataLink::USB);
        usb->receive(0, BoardMessages::setActiveReply(1, AbstractDataLink::USB, true));
        QTRY_COMPARE(manager.activeLinkType(), AbstractDataLink::USB);

        QSignalSpy timeout(manager.commChannel(), &DatalinkCommChannel::HeartbeatWatchdogTimeout);
        QTest::ignoreMessage(QtDebugMsg, "Heartbeat Timeout");
        // No heartbeat follows activation, so the watchdog times out and clears the reported
        // identity.
        QVERIFY(timeout.wait(10000));
        // The Wi-Fi link was never reported Connected, yet a heartbeat over it after the timeout
        // gives a second deviceInfoReceived.
        wifi->receive(0, boardHeartbeat(AbstractDataLink::WiFi, true));
        QTRY_COMPARE(info.count(), 2);
    }

    void unsupportedBoardIsReportedOnce()
    {
        DatalinkManager manager(nullptr, shortTimings());
        QSignalSpy info(&manager, &DatalinkManager::deviceInfoReceived);
        auto *usb = new RecordingDataLink(AbstractDataLink::USB);
        manager.addDatalink(usb);
        LogCapture criticals(LogCapture::ofType(QtCriticalMsg));
        for (int i = 0; i < 3; ++i)
            usb->receive(0, boardHeartbeat(AbstractDataLink::USB, false, "SN-9", 2));
        QTest::qWait(50);
        // Each notification built writes its text as a critical line: one line, one post.
        QCOMPARE(criticals.lines(),
                 QStringList{"[Unsupported device] Unsupported device connected: Invalid datalink version.\n\n"
                             "Please update your Halvora Lab to the latest version."});
        // Read from the ErrorHandler singleton. Exactly one entry of level Error must be present,
        // with no origin.
        const NotificationList listed = ErrorHandler::instance()->getNotificationList();
        QCOMPARE(listed.size(), 1);
        QCOMPARE(listed[0]->getLevel(), halvora::ErrorLevel::Error);
        QCOMPARE(listed[0]->getSource(), AbstractNotification::HalvoraLab);
        QCOMPARE(listed[0]->getTitle(), QString("Unsupported device"));
        QCOMPARE(listed[0]->getMessage(), QString("Unsupported device connected: Invalid datalink version.\n\n"
                                                  "Please update your Halvora Lab to the latest version."));
        QCOMPARE(listed[0]->getOrigin(), QString());
        QCOMPARE(info.count(), 0);
        // The version is recorded even though the board was refused and never reported.
        QCOMPARE(manager.datalinkVersion(), uint16_t(2));
    }
};

HALVORA_TEST_GUILESS_MAIN(tst_DatalinkManager)
#include "tst_DatalinkManager.moc"
