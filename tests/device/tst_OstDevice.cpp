/*
 * Drives an OstDevice by emitting its own DatalinkManager's signals directly, with no link or
 * board behind it. The identification test checks that the first report sets type, extended type
 * and serial in a fixed signal order, and that a device left at type None takes a later report
 * too. The manager test checks that connection changes are reported once and that both loss
 * signals ask for removal. The last test moves a pending device's manager to a new Zelto and
 * checks that the manager's ownership and signals follow it.
 */
#include "DatalinkManager.h"
#include "OstDevice.h"
#include "RegisteredTest.h"
#include "Zelto.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>

// A device as its manager reports it: identified once, connected by the manager's
// word, asking to be removed when its board is gone; and the hand-over of an
// identified pending device to its board object.
class tst_OstDevice : public QObject
{
    Q_OBJECT

private slots:
    // Each row pairs a heartbeat type with the device type it should produce; type 7 has no device
    // type and gives None.
    void identificationIsReportedOnceInOrder_data()
    {
        QTest::addColumn<int>("heartbeatType");
        QTest::addColumn<int>("deviceType");
        QTest::newRow("controller board") << 1 << int(OstDevice::Zelto);
        QTest::newRow("second device model") << 2 << int(OstDevice::Wendolix);
        QTest::newRow("unknown type") << 7 << int(OstDevice::None);
    }
    void identificationIsReportedOnceInOrder()
    {
        QFETCH(int, heartbeatType);
        QFETCH(int, deviceType);
        // Before any report, the device shows placeholder serial and firmware texts and the
        // ReadError extended type.
        OstDevice device(nullptr);
        QCOMPARE(device.serialNumber(), QString("Identifying..."));
        QCOMPARE(device.getFirmwareVersion(), QString("Undefined"));
        QCOMPARE(device.extendedDeviceType(), ostdevice::ReadError);

        // The lambdas add each signal's name to this list as it fires, so the comparison below
        // checks both how often and in which order the signals came.
        QStringList order;
        connect(&device, &OstDevice::DeviceTypeUpdated, this, [&order] { order << "DeviceTypeUpdated"; });
        connect(&device, &OstDevice::ExtendedDeviceTypeUpdated, this,
                [&order] { order << "ExtendedDeviceTypeUpdated"; });
        connect(&device, &OstDevice::SerialNumberChanged, this, [&order] { order << "SerialNumberChanged"; });
        connect(&device, &OstDevice::DeviceInfoUpdated, this, [&order] { order << "DeviceInfoUpdated"; });
        QSignalSpy info(&device, &OstDevice::DeviceInfoUpdated);
        DatalinkManager *manager = device.getDatalinkManager();
        emit manager->deviceInfoReceived("ZB-2201", dlComm::Type(heartbeatType), AbstractDataLink::USB, 22);
        // A second identity with another serial over Wi-Fi: for type 7 it is taken as well, giving
        // serial "OTHER" and two DeviceInfoUpdated; otherwise it is ignored.
        emit manager->deviceInfoReceived("OTHER", dlComm::Type(heartbeatType), AbstractDataLink::WiFi, 3);

        QStringList once{"DeviceTypeUpdated", "ExtendedDeviceTypeUpdated", "SerialNumberChanged", "DeviceInfoUpdated"};
        // A device whose type is not known yet keeps listening for its identity.
        QCOMPARE(order, deviceType == OstDevice::None ? once + once : once);
        QCOMPARE(info.count(), deviceType == OstDevice::None ? 2 : 1);
        // Index [0][1] is the second argument of the first DeviceInfoUpdated (the device type),
        // and [0][2] is its link type, from the first report.
        QCOMPARE(info[0][1].value<OstDevice::DeviceType>(), OstDevice::DeviceType(deviceType));
        QCOMPARE(info[0][2].value<AbstractDataLink::LinkType>(), AbstractDataLink::USB);
        QCOMPARE(device.serialNumber(), QString(deviceType == OstDevice::None ? "OTHER" : "ZB-2201"));
        QCOMPARE(device.deviceType(), OstDevice::DeviceType(deviceType));
    }

    void managerReportsReachTheDevice()
    {
        OstDevice device(nullptr);
        DatalinkManager *manager = device.getDatalinkManager();
        QSignalSpy removal(&device, &OstDevice::RequestDeleteSelf);
        QSignalSpy connected(&device, &OstDevice::DeviceConnectStateUpdated);
        emit manager->isConnected(true);
        // A repeated true must not be reported again, so the spy counts one.
        emit manager->isConnected(true);
        QVERIFY(device.isConnected());
        QCOMPARE(connected.count(), 1);
        emit manager->deviceNotAvailable();
        emit manager->DisconnectDatalinkSignal();
        QCOMPARE(removal.count(), 2);
        emit manager->isConnected(false);
        QCOMPARE(connected.count(), 2);
        QCOMPARE(connected[1][1].toBool(), false);
    }

    void boardObjectTakesOverThePendingDevice()
    {
        QObject factory;
        // The factory object stands in for the owner; the board must take this parent when it
        // replaces the pending device.
        auto *pending = new OstDevice(&factory);
        // A QPointer, so that the last check can see the manager destroyed.
        QPointer<DatalinkManager> manager = pending->getDatalinkManager();
        // Type 1 identifies a Zelto, which gives the board the Tavrin extended type checked below.
        emit manager->deviceInfoReceived("ZB-2201", 1, AbstractDataLink::USB, 13);
        QSignalSpy pendingRemoval(pending, &OstDevice::RequestDeleteSelf);
        QSignalSpy pendingConnected(pending, &OstDevice::IsConnectedChanged);

        auto *board = new Zelto(pending);
        QCOMPARE(board->parent(), &factory);
        QCOMPARE(board->getDatalinkManager(), manager.data());
        QCOMPARE(manager->parent(), board);
        QCOMPARE(board->serialNumber(), QString("ZB-2201"));
        QCOMPARE(board->deviceType(), OstDevice::Zelto);
        QCOMPARE(board->extendedDeviceType(), ostdevice::Tavrin);
        // After the hand-over the shell has no manager, so adding a link to it fails with -1.
        QCOMPARE(pending->getDatalinkManager(), nullptr);
        QCOMPARE(pending->addDatalink(nullptr), -1);

        // The manager speaks to the board now; the empty shell hears nothing.
        QSignalSpy boardRemoval(board, &OstDevice::RequestDeleteSelf);
        QSignalSpy boardConnected(board, &OstDevice::IsConnectedChanged);
        emit manager->isConnected(true);
        emit manager->deviceNotAvailable();
        QCOMPARE(boardConnected.count(), 1);
        QCOMPARE(boardRemoval.count(), 1);
        QCOMPARE(pendingConnected.count(), 0);
        QCOMPARE(pendingRemoval.count(), 0);

        // The shell no longer owns the manager, which survives; deleting the board, its parent
        // now, destroys it.
        delete pending;
        QVERIFY(manager);
        delete board;
        QVERIFY(!manager);
    }
};

HALVORA_TEST_MAIN(tst_OstDevice)
#include "tst_OstDevice.moc"
