/*
 * Tests that run a DatalinkManager against an in-process BoardSimulator, joined by
 * SimulatorDataLink objects. Each test builds a fresh Rig, which holds the board, a manager with
 * short host timings, and spies on the manager's signals. Links are added through Rig::add. Each
 * test first waits for deviceInfoReceived, then asks for activation through Rig::activate, and
 * then may change the board's settings mid-run to bring about a failure. Results are checked both
 * in the manager's signals and in what the board's link protocol recorded, such as which link each
 * host heartbeat came over.
 */
#include "BoardLinkProtocol.h"
#include "BoardSimulator.h"
#include "DatalinkCommChannel.h"
#include "DatalinkManager.h"
#include "LogCapture.h"
#include "RegisteredTest.h"
#include "SimulatorDataLink.h"

#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

// The manager and the link protocol against the board simulator, in process:
// identification, activation, heartbeats both ways, the watchdog, the datagram keys,
// and boards that fail (silent, refusing, corrupt, of an unsupported version).
// Board and host timers are short.
class tst_DatalinkManagerWithBoard : public QObject
{
    Q_OBJECT

    static LinkTimings hostTimings()
    {
        LinkTimings timings;
        // The host sends a heartbeat every 20 ms and the watchdog waits 300 ms. That is fifteen
        // heartbeat periods, so heartbeats must stop rather than merely lag before the link is
        // dropped.
        timings.heartbeatInterval = std::chrono::milliseconds(20);
        timings.heartbeatWatchdog = std::chrono::milliseconds(300);
        // Long enough for an identity that a busy machine holds up.
        timings.deviceInfoLimit = std::chrono::milliseconds(2000);
        return timings;
    }

    static BoardSettings boardSettings()
    {
        BoardSettings settings;
        // boardIsIdentifiedOverUsb expects this serial number as the first argument of
        // deviceInfoReceived.
        settings.serialNumber = "ZB-0815";
        // The board's heartbeat period matches the host's 20 ms, well inside the host's 300 ms
        // watchdog.
        settings.heartbeatInterval = std::chrono::milliseconds(20);
        return settings;
    }

    // The host heartbeats the board received, by the link they came over.
    static QList<BoardLinkType> hostHeartbeatLinks(const BoardSimulator &board)
    {
        QList<BoardLinkType> links;
        // Only Heartbeat messages of exactly 56 bytes are counted. Other messages of that type are
        // skipped.
        for (const HostLinkMessage &message : board.linkProtocol()->hostMessages())
            if (message.type == BoardLinkProtocol::Heartbeat && message.message.size() == 56)
                links << message.linkType;
        return links;
    }

    // Members are built in declaration order, so the board exists before any link refers to it,
    // and the spies are attached before any link is added. On destruction the spies go first, then
    // the manager, then the board.
    struct Rig
    {
        BoardSimulator board{boardSettings()};
        DatalinkManager manager{nullptr, hostTimings()};
        QSignalSpy info{&manager, &DatalinkManager::deviceInfoReceived};
        QSignalSpy notAvailable{&manager, &DatalinkManager::deviceNotAvailable};
        QSignalSpy connected{&manager, &DatalinkManager::isConnected};
        QSignalSpy disconnect{&manager, &DatalinkManager::DisconnectDatalinkSignal};

        // Returns a QPointer so that a test can see when the manager has deleted the link.
        QPointer<SimulatorDataLink> add(AbstractDataLink::LinkType type)
        {
            auto *link = new SimulatorDataLink(type, &board);
            manager.addDatalink(link); // USB starts reading here
            // A WiFi link needs an explicit initialise after being added. A USB link needs nothing
            // more.
            if (type == AbstractDataLink::WiFi)
                link->initialise();
            return link;
        }
        // Fails if activeLinkTypeChanged does not arrive within 10 s, or if the active type
        // afterwards is not the one asked for.
        bool activate(AbstractDataLink::LinkType type)
        {
            QSignalSpy changed(&manager, &DatalinkManager::activeLinkTypeChanged);
            manager.setActiveDatalinkConnection(type);
            return changed.wait(10000) && manager.activeLinkType() == type;
        }
    };

private slots:
    void boardIsIdentifiedOverUsb()
    {
        Rig rig;
        rig.add(AbstractDataLink::USB);
        QVERIFY(rig.info.wait(10000));
        QCOMPARE(rig.info[0][0].toString(), QString("ZB-0815"));
        QCOMPARE(rig.info[0][1].value<dlComm::Type>(), dlComm::Type(1));
        QCOMPARE(rig.info[0][2].value<AbstractDataLink::LinkType>(), AbstractDataLink::USB);
        QCOMPARE(rig.info[0][3].value<int32_t>(), 12);
        QCOMPARE(rig.manager.datalinkVersion(), uint16_t(1));
        // This waits past the 300 ms watchdog to check that identification is reported once, not
        // again with each board heartbeat, and that no deviceNotAvailable follows.
        QTest::qWait(400);
        QCOMPARE(rig.info.count(), 1);
        QCOMPARE(rig.notAvailable.count(), 0);
    }

    void versionZeroBoardHasNoExtendedType()
    {
        Rig rig;
        // A board of link version 0 reports -1 as the fourth argument of deviceInfoReceived,
        // instead of 12 as in the test above.
        rig.board.settings().datalinkVersion = 0;
        rig.add(AbstractDataLink::USB);
        QVERIFY(rig.info.wait(10000));
        QCOMPARE(rig.info[0][3].value<int32_t>(), -1);
    }

    void activationStartsHeartbeatsBothWays()
    {
        Rig rig;
        rig.add(AbstractDataLink::USB);
        QVERIFY(rig.info.wait(10000));
        QVERIFY(rig.activate(AbstractDataLink::USB));
        QCOMPARE(rig.board.linkProtocol()->activeLink(), BoardLinkType::USB);
        // On activation the board stores the host id of the manager's comm channel.
        QCOMPARE(rig.board.linkProtocol()->hostId(), rig.manager.commChannel()->hostId());
        QCOMPARE(rig.connected.count(), 1);
        QCOMPARE(rig.connected[0][0].toBool(), true);

        // Three watchdog periods: the board's heartbeats keep the link, the host's reach the board.
        QTest::qWait(900);
        QCOMPARE(rig.disconnect.count(), 0);
        QCOMPARE(rig.connected.count(), 1);
        // At one heartbeat per 20 ms, 900 ms allows about 45 heartbeats. Requiring ten leaves room
        // for a slow machine.
        QVERIFY(hostHeartbeatLinks(rig.board).count(BoardLinkType::USB) >= 10);
    }

    void silentBoardIsLostByTheWatchdog()
    {
        Rig rig;
        QPointer<SimulatorDataLink> usb = rig.add(AbstractDataLink::USB);
        QVERIFY(rig.info.wait(10000));
        QVERIFY(rig.activate(AbstractDataLink::USB));
        // The board falls silent only after activation, so it is the watchdog, not identification,
        // that must notice.
        rig.board.settings().silent = true;
        // The expected log line is declared before the wait in which it is written.
        QTest::ignoreMessage(QtDebugMsg, "Heartbeat Timeout");
        QVERIFY(rig.disconnect.wait(10000));
        QCOMPARE(rig.connected.count(), 2);
        QCOMPARE(rig.connected[1][0].toBool(), false);
        // Losing the board also clears the identification, removes the USB link from the manager
        // and deletes it. The board's own list of links empties as well.
        QVERIFY(!rig.manager.isDeviceInfoReported());
        QCOMPARE(rig.manager.getDatalink(AbstractDataLink::USB), nullptr);
        QTRY_VERIFY(usb.isNull());
        QTRY_VERIFY(rig.board.links().isEmpty());
    }

    void silentBoardIsNeverIdentified()
    {
        Rig rig;
        // The board is silent before the link is added, so identification is never answered. The
        // 10 s wait covers the 2000 ms deviceInfoLimit.
        rig.board.settings().silent = true;
        rig.add(AbstractDataLink::USB);
        QVERIFY(rig.notAvailable.wait(10000));
        QCOMPARE(rig.info.count(), 0);
    }

    void refusedActivationLeavesTheLinkInactive()
    {
        Rig rig;
        rig.board.settings().refuseActivation = true;
        rig.add(AbstractDataLink::USB);
        QVERIFY(rig.info.wait(10000));
        QTest::ignoreMessage(QtDebugMsg, "Could not set active Datalink");
        // A refused activation makes activate() return false. Nothing changes on either side, and
        // isConnected is never emitted.
        QVERIFY(!rig.activate(AbstractDataLink::USB));
        QCOMPARE(rig.manager.activeLinkType(), AbstractDataLink::None);
        QCOMPARE(rig.connected.count(), 0);
        QCOMPARE(rig.board.linkProtocol()->activeLink(), BoardLinkType::None);
    }

    void boardReportingTheActiveLinkInactiveIsDisconnected()
    {
        Rig rig;
        rig.add(AbstractDataLink::USB);
        QVERIFY(rig.info.wait(10000));
        QVERIFY(rig.activate(AbstractDataLink::USB));
        // The board is made to report the active link as inactive in the middle of a session,
        // which must lead to a disconnect.
        rig.board.settings().reportActiveLinkInactive = true;
        QVERIFY(rig.disconnect.wait(10000));
    }

    void unsupportedVersionIsNeverIdentified()
    {
        Rig rig;
        // Version 2 is above what the manager accepts: a version 1 board is identified in
        // boardIsIdentifiedOverUsb.
        rig.board.settings().datalinkVersion = 2;
        // Counts critical messages whose text begins with the "[Unsupported device]" tag.
        LogCapture unsupported([](QtMsgType type, const QMessageLogContext &, const QString &text) {
            return type == QtCriticalMsg && text.startsWith("[Unsupported device]");
        });
        rig.add(AbstractDataLink::USB);
        QVERIFY(rig.notAvailable.wait(10000));
        QTest::qWait(200); // the board keeps sending heartbeats meanwhile
        QCOMPARE(rig.info.count(), 0);
        // The manager still records the version the board reported, even though it never
        // identifies the board.
        QCOMPARE(rig.manager.datalinkVersion(), uint16_t(2));
        // Only one critical message is logged, even though the board keeps sending heartbeats.
        QCOMPARE(unsupported.lines().size(), 1);
    }

    void corruptFramesAreDropped_data()
    {
        QTest::addColumn<int>("corruption");
        QTest::addColumn<QString>("logged");
        // This column says whether the link's corrupt-header counter must rise. That holds for the
        // bad magic and length rows, but not for the checksum or truncation rows, whose headers
        // are intact.
        QTest::addColumn<bool>("corruptHeaders");
        QTest::newRow("wrong magic") << int(FrameCorruption::WrongMagic) << "Corrupt OstPacket Header" << true;
        QTest::newRow("length out of range")
            << int(FrameCorruption::OversizeLength) << "Corrupt OstPacket Header" << true;
        QTest::newRow("wrong checksum") << int(FrameCorruption::WrongChecksum) << "wrong checksum" << false;
        QTest::newRow("message shorter than its type")
            << int(FrameCorruption::TruncatedMessage) << "Dropping a link message of type 0 with 28 bytes" << false;
    }
    void corruptFramesAreDropped()
    {
        QFETCH(int, corruption);
        QFETCH(QString, logged);
        QFETCH(bool, corruptHeaders);
        Rig rig;
        rig.board.settings().corruption = FrameCorruption(corruption);
        // The logged text is escaped so that it matches literally anywhere in the debug message.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QRegularExpression::escape(logged)));
        QPointer<SimulatorDataLink> usb = rig.add(AbstractDataLink::USB);
        QVERIFY(rig.notAvailable.wait(10000));
        QCOMPARE(rig.info.count(), 0);
        QCOMPARE(usb->corruptHeaders() > 0, corruptHeaders);

        // The same board, mended, is identified over the same link.
        rig.board.settings().corruption = FrameCorruption::None;
        // info is still empty at this point, as checked above, so the wait succeeds only on a new
        // identification after reading restarts.
        usb->startReading();
        QVERIFY(rig.info.wait(10000));
    }

    void wifiLinkFetchesTheDatagramKeys()
    {
        Rig rig;
        QPointer<SimulatorDataLink> wifi = rig.add(AbstractDataLink::WiFi);
        QVERIFY(rig.info.wait(10000));
        // The board is identified over WiFi alone, with no USB link added.
        QCOMPARE(rig.info[0][2].value<AbstractDataLink::LinkType>(), AbstractDataLink::WiFi);
        QSignalSpy completed(&rig.manager, &DatalinkManager::wifiConnectionCompleted);
        QVERIFY(rig.activate(AbstractDataLink::WiFi));
        // wifiConnectionCompleted has already been emitted once by the time activation is
        // confirmed.
        QCOMPARE(completed.count(), 1);
        QCOMPARE(wifi->selfTimeoutEnabled(), false);
        // QTRY is used because the datagram key is checked by polling until it matches the
        // board's, rather than right after activation.
        QTRY_COMPARE(wifi->aesKey(), rig.board.settings().datagramKey);
        QCOMPARE(wifi->aesIv(), rig.board.settings().datagramIv);
    }

    void heartbeatsFollowTheActiveLink()
    {
        Rig rig;
        rig.add(AbstractDataLink::USB);
        QVERIFY(rig.info.wait(10000));
        // WiFi is added only after the board has been identified over USB.
        rig.add(AbstractDataLink::WiFi);
        QVERIFY(rig.activate(AbstractDataLink::USB));
        QTest::qWait(200);
        // While USB is active, no heartbeat of the counted kind goes over WiFi.
        QVERIFY(!hostHeartbeatLinks(rig.board).contains(BoardLinkType::WiFi));

        // The switch is asked for over the active link, and heartbeats move with it.
        QVERIFY(rig.activate(AbstractDataLink::WiFi));
        // Picks the first SetActive request whose byte at offset 44 is 2. If there is none, it
        // yields a default message, which the link check below then fails.
        const HostLinkMessage request = [&] {
            for (const HostLinkMessage &m : rig.board.linkProtocol()->hostMessages())
                if (m.type == BoardLinkProtocol::SetActive && m.message.at(44) == 2)
                    return m;
            return HostLinkMessage();
        }();
        // The switch request travels over USB, the link that was active when it was sent.
        QCOMPARE(request.linkType, BoardLinkType::USB);
        // Heartbeats counted from here on come after the switch. At least three must arrive, and
        // none of them over USB.
        const qsizetype before = hostHeartbeatLinks(rig.board).size();
        QTRY_VERIFY(hostHeartbeatLinks(rig.board).size() >= before + 3);
        QVERIFY(!hostHeartbeatLinks(rig.board).mid(before).contains(BoardLinkType::USB));
        QCOMPARE(rig.disconnect.count(), 0);
    }

    void failedTransportLosesTheBoard()
    {
        Rig rig;
        QPointer<SimulatorDataLink> usb = rig.add(AbstractDataLink::USB);
        QVERIFY(rig.info.wait(10000));
        QVERIFY(rig.activate(AbstractDataLink::USB));
        // Invalidating the transport makes the board be lost without waiting for the watchdog.
        usb->invalidate();
        QVERIFY(rig.disconnect.wait(10000));
        QTRY_VERIFY(usb.isNull());
        // After the loss the manager reports the USB link as NotAvailable.
        QCOMPARE(rig.manager.usbLinkState(), AbstractDataLink::NotAvailable);
    }
};

HALVORA_TEST_GUILESS_MAIN(tst_DatalinkManagerWithBoard)
#include "tst_DatalinkManagerWithBoard.moc"
