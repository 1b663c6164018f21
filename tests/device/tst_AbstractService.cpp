/*
 * Checks that services built on the channel base receive only payloads for their own channel, and
 * that their writes carry their channel and flag. A recording subclass stands in for a real
 * service and keeps every payload it is handed. Two tests drive it by emitting the manager's
 * DataReady signal directly. The end-to-end test goes through a simulated board over a USB
 * datalink, and sends only after the manager has reported device info and a change of active link.
 */
#include "AbstractService.h"
#include "BoardSimulator.h"
#include "DatalinkManager.h"
#include "PacketFrame.h"
#include "RegisteredTest.h"
#include "SimulatorDataLink.h"

#include <QSignalSpy>
#include <QTest>

#include <map>
#include <memory>

namespace {

// A service that records the payloads it is handed.
class RecordingService : public AbstractService
{
    Q_OBJECT

public:
    using AbstractService::AbstractService;
    using AbstractService::sendPayload;

    // Payloads in delivery order. The tests compare this list with a one-element list, so a
    // duplicate delivery also fails.
    QList<QByteArray> received;

protected slots:
    void dataReady(QByteArray packet) override { received.append(packet); }
    // The lifecycle hooks do nothing, so the tests observe only the routing of payloads.
    void start() override {}
    void pause() override {}
    void initialize() override {}
};

// Host-side timings whose 20 ms heartbeat matches the interval that the end-to-end test gives the
// board simulator.
LinkTimings hostTimings()
{
    LinkTimings timings;
    timings.heartbeatInterval = std::chrono::milliseconds(20);
    timings.heartbeatWatchdog = std::chrono::milliseconds(500);
    // Long enough for an identity that a busy machine holds up.
    timings.deviceInfoLimit = std::chrono::milliseconds(2000);
    return timings;
}

} // namespace

// The channel services' common base: each service sees only the payloads of its own
// channel, and its payloads leave through the manager with its channel and flag.
class tst_AbstractService : public QObject
{
    Q_OBJECT

private slots:
    void deliversOnlyTheServicesOwnChannel_data()
    {
        QTest::addColumn<int>("channel");
        QTest::addColumn<int>("receiver"); // -1: no service

        QTest::newRow("control") << 1 << 1;
        QTest::newRow("update") << 4 << 4;
        QTest::newRow("external mode") << 5 << 5;
        QTest::newRow("error channel") << 6 << 6;
        QTest::newRow("file service") << 9 << 9;
        // Channels 7 and 0 have no service, so all five recorders must stay empty.
        QTest::newRow("unused 7") << 7 << -1;
        QTest::newRow("link protocol") << 0 << -1;
        // 0x0106 has the low byte 0x06 of the error channel, so routing must compare the whole
        // 16-bit channel, not just its low byte.
        QTest::newRow("high channel with a service's low byte") << 0x0106 << -1;
    }

    void deliversOnlyTheServicesOwnChannel()
    {
        QFETCH(int, channel);
        QFETCH(int, receiver);

        DatalinkManager manager;
        std::map<int, RecordingService *> services;
        // One recorder for each channel in the table that has a receiver.
        for (int number : {1, 4, 5, 6, 9})
            services[number] = new RecordingService(&manager, DatalinkChannelId(number), true, &manager);

        const QByteArray payload("\x01\x02\x03", 3);
        // Emitting the signal directly feeds the services without any datalink.
        emit manager.DataReady(uint16_t(channel), payload);

        for (const auto &[number, service] : services) {
            if (number == receiver)
                QCOMPARE(service->received, QList<QByteArray>{payload});
            else
                QVERIFY2(service->received.isEmpty(), qPrintable(QString("service %1 got a payload").arg(number)));
        }
    }

    void writeCarriesTheServicesChannelAndFlag()
    {
        // Channel 3 with a false flag, with no manager, so only the signal arguments are observed.
        RecordingService service(nullptr, 3, false, nullptr);
        QSignalSpy written(&service, &AbstractService::write);
        service.sendPayload("abc");
        QCOMPARE(written.size(), 1);
        // The write signal's first argument is the channel and its second is the flag.
        QCOMPARE(written[0][0].value<DatalinkChannelId>(), DatalinkChannelId(3));
        QCOMPARE(written[0][1].toBool(), false);
    }

    // Both ways through a real manager and datalink to the board simulator.
    void payloadsTravelBothWaysThroughTheBoard()
    {
        const int channel = 7; // no service of the board listens there

        BoardSettings settings;
        settings.heartbeatInterval = std::chrono::milliseconds(20);
        BoardSimulator board(settings);
        DatalinkManager manager(nullptr, hostTimings());
        auto *link = new SimulatorDataLink(AbstractDataLink::USB, &board);
        QSignalSpy info(&manager, &DatalinkManager::deviceInfoReceived);
        manager.addDatalink(link);
        // Waits up to 10 s for the board's identity before choosing the USB link as active.
        QVERIFY(info.wait(10000));
        QSignalSpy active(&manager, &DatalinkManager::activeLinkTypeChanged);
        manager.setActiveDatalinkConnection(AbstractDataLink::USB);
        QVERIFY(active.wait(10000));

        RecordingService service(&manager, DatalinkChannelId(channel), true, &manager);
        // The recorder on channel 8 checks that the answer does not leak into the adjacent
        // channel.
        RecordingService neighbour(&manager, DatalinkChannelId(channel + 1), true, &manager);

        QSignalSpy boardReceived(&board, &BoardSimulator::frameReceived);
        // A payload of the largest size one frame allows.
        const QByteArray request(PacketFrame::MaxPayloadSize, 'q');
        service.sendPayload(request);
        QTRY_VERIFY_WITH_TIMEOUT(boardReceived.size() >= 1, 10000);
        // The board may also receive frames on other channels, so the test searches for the one on
        // this channel, where element 1 is the channel and element 2 the payload.
        bool seen = false;
        for (const QList<QVariant> &frame : boardReceived)
            if (frame[1].value<uint16_t>() == channel) {
                QCOMPARE(frame[2].toByteArray(), request);
                seen = true;
            }
        QVERIFY(seen);

        const QByteArray answer("answer");
        // The board answers on the same channel over its end of the simulated link.
        board.send(link->boardLink(), uint16_t(channel), answer, true);
        QTRY_COMPARE_WITH_TIMEOUT(service.received, QList<QByteArray>{answer}, 10000);
        QVERIFY(neighbour.received.isEmpty());
    }
};

HALVORA_TEST_GUILESS_MAIN(tst_AbstractService)
#include "tst_AbstractService.moc"
