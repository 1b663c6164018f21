#include "GuiThreadWatch.h"
#include "NetworkDeviceManager.h"
#include "RegisteredTest.h"
#include "RobotAnnouncements.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

using ostrel::infra::DeviceDiscoveryListener;
using ostrel::infra::ServiceInstanceAssembler;

namespace {

// True when every row on the screen has its cells: a row's cells are made after
// the row, between frames.
bool allCellsMade(QQuickItem *rows)
{
    const QList<QQuickItem *> shown = rows->property("contentItem").value<QQuickItem *>()->childItems();
    return std::all_of(shown.cbegin(), shown.cend(), [](QQuickItem *row) {
        auto *cells = row->findChild<QQuickItem *>(QStringLiteral("cellsLoader"));
        return !row->isVisible() || (cells && cells->property("item").value<QObject *>());
    });
}

} // namespace

// Anyone on the network can announce robots, as many and as fast as they like. With the
// robot discovery screen open, a burst of announcements through the discovery's own
// record handling must neither hold up the GUI thread nor pile up memory: the thread
// lists a long burst over many turns of its event loop (never half of it between two
// ticks of a 10-ms timer), and the heap grows by less than 50 MB. How long the thread
// worked at a stretch is reported; scripts/benchmark bench_DiscoveryBurst gives what
// a robot costs.
class tst_DiscoveryBurst : public QObject
{
    Q_OBJECT

private slots:
    void burstWhileTheScreenIsOpen_data()
    {
        QTest::addColumn<int>("robots");
        QTest::newRow("200 robots") << 200;
        QTest::newRow("20,000 robots") << 20000;
    }

    void burstWhileTheScreenIsOpen()
    {
        QFETCH(int, robots);

        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQuickWindow window;
        window.resize(1400, 600);
        // As the application's window, declared in QML, does for its engine: what the
        // screen makes asynchronously is made between frames.
        engine.setIncubationController(window.incubationController());
        auto manager = std::make_unique<NetworkDeviceManager>([](DeviceDiscoveryListener *) { return nullptr; });
        QQmlComponent component(&engine);
        component.setData("import ostrel.RobotCommunication 1.0\nSsh { width: 1400; height: 600 }\n", QUrl());
        std::unique_ptr<QObject> screen(component.create());
        QVERIFY2(screen, qPrintable(component.errorString()));
        screen->setProperty("networkDeviceManager", QVariant::fromValue(manager.get()));
        qobject_cast<QQuickItem *>(screen.get())->setParentItem(window.contentItem());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *rows = screen->property("table").value<QObject *>()->property("listView").value<QQuickItem *>();
        QVERIFY(rows);
        // A robot that came and went before: the first row the screen ever shows loads the
        // row's types, once for the screen's life, whatever the burst.
        ostrel::infra::NetworkDeviceInfo neighbour;
        neighbour.servicename = "neighbour";
        neighbour.address = "10.200.0.1";
        neighbour.txt["ostrel_device_serial"] = std::string("1");
        manager->deviceFound(neighbour);
        QTRY_COMPARE(rows->property("count").toInt(), 1);
        QTest::qWait(100);
        manager->deviceLost(neighbour);
        QTRY_COMPARE(rows->property("count").toInt(), 0);
        QTest::qWait(100);

        const qint64 heapBefore = allocatedBytes();
        GuiThreadWatch watch;
        watch.start();
        connect(manager.get(), &QAbstractItemModel::rowsInserted, &watch, [&] { watch.count(); });
        QElapsedTimer clock;
        clock.start();
        std::atomic_bool announced = false;
        std::thread discovery([&] {
            ServiceInstanceAssembler assembler(manager.get(), "_ssh._tcp.local");
            for (int robot = 0; robot < robots; ++robot)
                RobotAnnouncements::announce(assembler, robot);
            announced = true;
        });

        // The first robots heard are listed, up to the capacity; those after them wait
        // for a place rather than pushing the listed ones out.
        const int listed = std::min(robots, int(NetworkDeviceManager::capacity));
        const QString newest = QString::fromLatin1(RobotAnnouncements::robotName(listed - 1));
        const auto allListed = [&] {
            const QList<NetworkDevice *> &devices = manager->deviceList();
            return announced && rows->property("count").toInt() == listed && devices.size() == listed
                   && devices.last()->servicename() == newest && allCellsMade(rows);
        };
        // As the application runs: in an event loop, not in QTest's waits, which sleep.
        QEventLoop loop;
        QTimer poll;
        connect(&poll, &QTimer::timeout, &loop, [&] {
            if (allListed() || clock.elapsed() > 600000)
                loop.quit();
        });
        poll.start(20);
        loop.exec();
        const bool done = allListed();
        discovery.join();
        watch.stop();
        const qint64 tookMs = clock.elapsed();
        const double growthMb = double(watch.peakHeapBytes() - heapBefore) / (1024.0 * 1024.0);
        qInfo("%d robots: listed after %lld ms; GUI thread held up at most %lld ms, of which it worked %.0f ms; "
              "at most %lld of %lld rows listed between two ticks; heap grew by up to %.1f MB",
              robots, tookMs, watch.worstLatenessMs(), watch.longestBusyMs(), watch.mostCountedBetweenTicks(),
              watch.counted(), growthMb);
        QVERIFY2(
            done,
            qPrintable(QStringLiteral("%1 rows listed after %2 ms").arg(rows->property("count").toInt()).arg(tookMs)));
        QCOMPARE(watch.counted(), listed);
        // A short burst may be listed in a turn; a long one, taken in whole, would hold
        // the thread for as long as the whole burst takes.
        if (robots > NetworkDeviceManager::capacity)
            QVERIFY2(watch.mostCountedBetweenTicks() < listed / 2,
                     qPrintable(QStringLiteral("%1 of %2 rows listed between two turns")
                                    .arg(watch.mostCountedBetweenTicks())
                                    .arg(listed)));
        QVERIFY2(growthMb < 50, qPrintable(QStringLiteral("heap grew by %1 MB").arg(growthMb)));

        screen.reset();
    }
};

HALVORA_TEST_MAIN(tst_DiscoveryBurst)
#include "tst_DiscoveryBurst.moc"
