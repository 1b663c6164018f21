#include "BoardMonitoringData.h"
#include "ErrorHandler.h"
#include "ExternalMonitor.h"
#include "Interface.h"
#include "MonCtrlChannel.h"
#include "MonitoredBoard.h"
#include "PropertyCheck.h"
#include "RegisteredTest.h"
#include "SimulinkSignal.h"
#include "SimulinkVariableFilterProxyModel.h"
#include "SimulinkVariableModel.h"
#include "plotContainer.h"

#include <QPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace monitoring;
using namespace monitoring::protocol;
using SimulinkDataTypes::SimulinkSignal;

namespace {

const QString Group = QStringLiteral("Monitoring_Signal_Selections");

// The stored selection in a settings file of its own.
struct StoredSelection
{
    QTemporaryDir folder;
    QSettings settings{folder.filePath("settings.ini"), QSettings::IniFormat};

    void store(const QByteArray &buildID, const QMap<QString, QVariant> &entries)
    {
        settings.setValue(Group + "/lastMonitoredBuildID", buildID);
        for (auto it = entries.cbegin(); it != entries.cend(); ++it)
            settings.setValue(Group + '/' + it.key(), it.value());
    }
};

QStringList restoredSlots(const QSignalSpy &restored)
{
    QStringList lines;
    for (const QList<QVariant> &r : restored)
        lines << QStringLiteral("%1-%2 %3 (%4,%5)")
                     .arg(r[0].toInt())
                     .arg(r[3].toInt())
                     .arg(r[1].toString())
                     .arg(r[2].toPoint().x())
                     .arg(r[2].toPoint().y());
    return lines;
}

// Two boards on one computer, each with its own model: board a is monitored with
// build-1, then board b with build-2, then board a again. The file holds at first
// only the single selection that earlier versions kept for every board, made with
// build-1. Returns what a's two monitors restored.
QStringList restoredAcrossTheOtherBoardsModelChange(const QString &a, const QString &b)
{
    StoredSelection selection;
    selection.store("build-1",
                    {{"SigPath0-1", "root/Sine Wave/1"}, {"SigName0-1", "sine"}, {"ElementIndex0-1", QPointF(0, 0)}});
    const auto restore = [&](const QString &board, const QByteArray &buildID) {
        ExternalMonitor monitor(nullptr, nullptr, &buildID, &selection.settings);
        monitor.setBoard(board);
        QSignalSpy restored(&monitor, &ExternalMonitor::signalToRestore);
        monitor.restoreFromSettings();
        return restoredSlots(restored);
    };
    QStringList restored = restore(a, "build-1");
    restore(b, "build-2");
    restored << restore(a, "build-1");
    return restored;
}

// Set-signal requests the board received for a reference id, as "+" (start) or "-"
// (stop).
QString streamRequests(BoardMonitoringControl *board, uint16_t referenceId)
{
    QString requests;
    for (const HostMonitoringRequest &request : board->requests()) {
        if (request.command != SetSignal)
            continue;
        const signal_set_t record = signal_set_t::read(request.payload);
        if (record.referenceId == referenceId)
            requests += record.rate < 0 ? '-' : '+';
    }
    return requests;
}

} // namespace

// The monitoring workspace's object: the stored selection per build, restored once
// per variable list, its charts, and what a reset leaves behind.
class tst_ExternalMonitor : public QObject
{
    Q_OBJECT

private slots:
    void storedSelectionBelongsToOneBuild_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QByteArray>("current");
        QTest::addColumn<QStringList>("restored");
        QTest::addColumn<QStringList>("keysAfter");

        const QStringList allKeys{"ElementIndex0-1", "ElementIndex3-3", "SigName0-1", "SigName3-3",
                                  "SigPath0-1",      "SigPath1-0",      "SigPath3-3", "lastMonitoredBuildID"};
        QTest::newRow("same build: container by container, emptied slots skipped")
            << QByteArray("build-1") << QByteArray("build-1")
            << QStringList{"0-1 root/Sine Wave/1 (0,0)", "3-3 root/Vectorize/1 (0,3)"} << allKeys;
        QTest::newRow("another build: all cleared, the new build stored")
            << QByteArray("build-1") << QByteArray("build-2") << QStringList{} << QStringList{"lastMonitoredBuildID"};
        // Whose selection it is cannot be told before the board names its build.
        QTest::newRow("no build yet: left alone") << QByteArray("build-1") << QByteArray() << QStringList{} << allKeys;
    }

    void storedSelectionBelongsToOneBuild()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QByteArray, current);
        QFETCH(QStringList, restored);
        QFETCH(QStringList, keysAfter);

        StoredSelection selection;
        selection.store(stored, {{"SigPath0-1", "root/Sine Wave/1"},
                                 {"ElementIndex0-1", QPointF(0, 0)},
                                 {"SigName0-1", "sine"},
                                 {"SigPath1-0", ""},
                                 {"SigPath3-3", "root/Vectorize/1"},
                                 {"SigName3-3", "vector[1\u20224]"},
                                 {"ElementIndex3-3", QPointF(0, 3)}});
        ExternalMonitor monitor(nullptr, nullptr, &current, &selection.settings);
        QSignalSpy restoredSpy(&monitor, &ExternalMonitor::signalToRestore);
        monitor.restoreFromSettings();
        QCOMPARE(restoredSlots(restoredSpy), restored);
        selection.settings.beginGroup(Group);
        QCOMPARE(selection.settings.allKeys(), keysAfter);
        QCOMPARE(selection.settings.value("lastMonitoredBuildID").toByteArray(), current.isEmpty() ? stored : current);
    }

    // What one board's monitor remembers is the board's own: a model change on another
    // board leaves it, however the serial numbers are spelled (a "/" or "\" that the
    // settings file reads as a group separator, one serial the start of another, an
    // escape that another serial spells out, a board not identified yet). A file of
    // an earlier version still serves each board that has no selection of its own.
    void eachBoardRemembersItsOwnSignals_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::newRow("two serial numbers") << "ZT-1001"
                                            << "ZT-1002";
        QTest::newRow("slash and backslash") << "ZT/1"
                                             << "ZT\\1";
        QTest::newRow("one a group of the other") << "ZT"
                                                  << "ZT/1";
        QTest::newRow("an escape spelled out") << "ZT 1"
                                               << "ZT%201";
        QTest::newRow("letters beyond ASCII") << "ZT-\u00fc"
                                              << "ZT-u";
        QTest::newRow("the other not identified") << "ZT-1001"
                                                  << "";
        QTest::newRow("this one not identified") << ""
                                                 << "ZT-1001";
    }

    void eachBoardRemembersItsOwnSignals()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        const QString sine = QStringLiteral("0-1 root/Sine Wave/1 (0,0)");
        QCOMPARE(restoredAcrossTheOtherBoardsModelChange(a, b), QStringList({sine, sine}));
    }

    void eachBoardRemembersItsOwnSignalsWhateverItsSerial()
    {
        // Pieces of what boards and people write into serial numbers, and what the
        // settings file treats apart (separators, escapes, section and comment marks).
        const auto serials = rc::gen::map(rc::gen::container<std::vector<std::string>>(rc::gen::element<std::string>(
                                              "ZT", "-", "1001", "a", "A", "/", "\\", "//", "%", "%2F", "%25", " ", ".",
                                              "=", "#", ";", "[", "]", "\"", "\u00fc", "\u65e5", "General")),
                                          [](const std::vector<std::string> &pieces) {
                                              std::string serial;
                                              for (const std::string &piece : pieces)
                                                  serial += piece;
                                              return serial;
                                          });
        HALVORA_CHECK_RULE("a model change on one board leaves another board's remembered signals", [&] {
            // As UTF-8, so that a counterexample is printed readably.
            const QString a = QString::fromStdString(*serials);
            const QString b = QString::fromStdString(*serials);
            RC_PRE(a != b);
            RC_TAG(a.contains('/') || a.contains('\\') || b.contains('/') || b.contains('\\') ? "a separator"
                                                                                              : "no separator");
            RC_TAG(a.startsWith(b) || b.startsWith(a) ? "one serial starts the other" : "apart");
            const QString sine = QStringLiteral("0-1 root/Sine Wave/1 (0,0)");
            RC_ASSERT(restoredAcrossTheOtherBoardsModelChange(a, b) == QStringList({sine, sine}));
        });
    }

    // The whole road in this process: the model is built, the stored signals come back
    // into their slots and stream, once per start however often the board confirms;
    // a reset leaves no chart, and nothing holds a freed node (run under ASan).
    void restoredSignalsStream()
    {
        MonitoredBoard board;
        QVERIFY(board.open(false));
        StoredSelection selection;
        selection.store("build-1", {{"SigPath0-1", "root/Sine Wave/1"},
                                    {"SigName0-1", "sine"},
                                    {"ElementIndex0-1", QPointF(0, 0)},
                                    {"SigPath2-0", "root/Vectorize/1"},
                                    {"SigName2-0", "vector"},
                                    {"ElementIndex2-0", QPointF(0, 3)},
                                    {"SigPath3-3", "root/Gain/Gain"},
                                    {"SigName3-3", "Gain"},
                                    {"ElementIndex3-3", QPointF(0, 0)}});
        const QByteArray buildID("build-1");
        ExternalMonitor monitor(nullptr, &board.rig.manager, &buildID, &selection.settings);
        QSignalSpy containersChanged(&monitor, &ExternalMonitor::plotContainersChanged);
        QSignalSpy restored(&monitor, &ExternalMonitor::signalToRestore);

        for (int start = 1; start <= 2; ++start) {
            monitor.start();
            QVERIFY(!monitor.initialized());
            QTRY_VERIFY_WITH_TIMEOUT(monitor.initialized(), 10000);
            QCOMPARE(monitor.plotContainers().size(), 4);
            QCOMPARE(restored.size(), 3 * start);
            QCOMPARE(monitor.plotContainers()[0]->signalAt(1)->path(), QString("root/Sine Wave/1"));
            // A parameter cannot be plotted: its slot stays empty.
            QCOMPARE(monitor.plotContainers()[3]->signalAt(3), nullptr);
            QTRY_VERIFY_WITH_TIMEOUT(monitor.plotContainers()[0]->sampleCount(1) > 10
                                         && monitor.plotContainers()[2]->sampleCount(0) > 10,
                                     10000);
            // Element 3 of the vector, not element 0: a ramp of 0.5 per step plus 30.
            const double vectorValue = monitor.plotContainers()[2]->getLatestValue(0);
            QVERIFY2(vectorValue >= 30 && vectorValue < 130, qPrintable(QString::number(vectorValue)));
            // One request per restored slot and start; nothing cancelled, nothing twice.
            QCOMPARE(streamRequests(board.board(), 1), QString(start, '+'));
            QCOMPARE(streamRequests(board.board(), 6), QString(start, '+'));
        }
        QCOMPARE(monitor.variableModel()->rowCount(), 24);

        QPointer<SimulinkSignal> sine = monitor.plotContainers()[0]->signalAt(1);
        QPointer<plotContainer> container = monitor.plotContainers()[0];
        containersChanged.clear();
        monitor.reset();
        QVERIFY(monitor.plotContainers().isEmpty());
        QCOMPARE(containersChanged.size(), 1);
        QCOMPARE(monitor.variableModel()->rowCount(), 0);
        QTRY_VERIFY(!sine && !container);
        QVERIFY(!monitor.signalFromPath(QStringLiteral("root/Sine Wave/1")));
    }

    // A board whose samples stop coming while signals are plotted (another program
    // took its stream, or stopped it) is said on screen and in the monitor's state, not
    // left as charts that stand still; samples that come again end it.
    void streamsThatFallSilentAreSaid()
    {
        MonitoredBoard board;
        QVERIFY(board.open(false));
        StoredSelection selection;
        selection.store("build-1", {{"SigPath0-1", "root/Sine Wave/1"},
                                    {"SigName0-1", "sine"},
                                    {"ElementIndex0-1", QPointF(0, 0)}});
        const QByteArray buildID("build-1");
        ExternalMonitor monitor(nullptr, &board.rig.manager, &buildID, &selection.settings);
        QSignalSpy silence(&monitor, &ExternalMonitor::streamsSilentChanged);
        monitor.start();
        QTRY_VERIFY_WITH_TIMEOUT(monitor.initialized(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(monitor.plotContainers()[0]->sampleCount(1) > 10, 10000);
        ErrorHandler::instance()->clearNotifications();

        BoardMonitoringData *data = board.rig.channel<BoardMonitoringData>();
        data->setTicking(false);
        QTRY_VERIFY_WITH_TIMEOUT(monitor.streamsSilent(), 20000);
        const auto posted = ErrorHandler::instance()->getNotificationList();
        QVERIFY(std::any_of(posted.cbegin(), posted.cend(), [](const AbstractNotification *notification) {
            return notification->getTitle() == QStringLiteral("Signals not arriving")
                   && notification->getMessage().contains(QStringLiteral("Another program on this computer"));
        }));

        data->setTicking(true);
        QTRY_VERIFY_WITH_TIMEOUT(!monitor.streamsSilent(), 20000);
        QVERIFY(silence.size() >= 2);
    }

    // A fault of the channel ends the session: the model and its charts go, the monitor
    // says why and posts it for the board, and the next start brings the selection
    // back. What still held a chart or a signal reaches nothing (run under ASan).
    void aFaultEndsTheSessionUntilTheNextStart()
    {
        MonitoredBoard board;
        QVERIFY(board.open(false));
        StoredSelection selection;
        selection.store("build-1", {{"SigPath0-0", "root/Sine Wave/1"},
                                    {"SigName0-0", "sine"},
                                    {"ElementIndex0-0", QPointF(0, 0)}});
        const QByteArray buildID("build-1");
        QObject owner;
        owner.setProperty("serialNumber", QStringLiteral("SIM-7"));
        auto *monitor = new ExternalMonitor(&owner, &board.rig.manager, &buildID, &selection.settings);
        monitor->start();
        QTRY_VERIFY_WITH_TIMEOUT(monitor->initialized(), 10000);
        QPointer<plotContainer> chart = monitor->plotContainers()[0];
        QPointer<SimulinkSignal> sine = chart->signalAt(0);
        QTRY_VERIFY_WITH_TIMEOUT(chart->sampleCount(0) > 5, 10000);

        QSignalSpy initialized(monitor, &ExternalMonitor::initializedChanged);
        QSignalSpy failure(monitor, &ExternalMonitor::failureChanged);
        QSignalSpy charts(monitor, &ExternalMonitor::plotContainersChanged);
        emit monitor->interface()->controlChannel()->communicationError(Signals, ErrorType(-22));
        const QString reason("The board refused monitoring request 5 (status -22).");
        QCOMPARE(initialized.size(), 1);
        QVERIFY(!monitor->initialized());
        QCOMPARE(failure.size(), 1);
        QCOMPARE(monitor->failure(), reason);
        QCOMPARE(charts.size(), 1);
        QVERIFY(monitor->plotContainers().isEmpty());
        const AbstractNotification *posted = ErrorHandler::instance()->getNotificationList().last();
        QCOMPARE(posted->getTitle(), QString("Monitoring stopped"));
        QCOMPARE(posted->getMessage(), reason);
        QCOMPARE(posted->getOrigin(), QString("SIM-7"));

        // Until the event loop takes them, the chart and the signal are still there.
        QVERIFY(chart && sine);
        QCOMPARE(chart->signalAt(0), sine.data());
        chart->removeSignal(sine, 0);
        chart->addSignal(sine, QPoint(), 0);
        QTRY_VERIFY(!sine && !chart);

        // Started again: the failure goes, and new charts come with the selection.
        monitor->start();
        QCOMPARE(monitor->failure(), QString());
        QCOMPARE(failure.size(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(monitor->initialized(), 10000);
        QCOMPARE(monitor->plotContainers()[0]->signalAt(0)->path(), QString("root/Sine Wave/1"));
        QTRY_VERIFY_WITH_TIMEOUT(monitor->plotContainers()[0]->sampleCount(0) > 5, 10000);
    }

    // A remembered slot that does not fit the running model is not plotted, and not
    // asked of the board: it is forgotten, and a notification says why. Another
    // version may have written it, or the file may have been edited.
    void aRememberedSlotThatDoesNotFitIsLeftOut_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QVariant>("name");
        QTest::addColumn<QVariant>("element");
        QTest::addColumn<QString>("why"); // empty: plotted

        const QVariant vector("vector[1\u20225]");
        QTest::newRow("fits") << "root/Vectorize/1" << vector << QVariant(QPointF(0, 4)) << QString();
        QTest::newRow("fits, as a point of integers")
            << "root/Vectorize/1" << vector << QVariant(QPoint(0, 4)) << QString();
        QTest::newRow("no name") << "root/Vectorize/1" << QVariant() << QVariant(QPointF(0, 4)) << "it has no name";
        QTest::newRow("an empty name") << "root/Vectorize/1" << QVariant("") << QVariant(QPointF(0, 4))
                                       << "it has no name";
        // 16388 × 4 bytes wraps to the offset of element 4.
        QTest::newRow("a column beyond the vector")
            << "root/Vectorize/1" << vector << QVariant(QPoint(0, 16388)) << "it has no element (0, 16388), only 1 × 5";
        QTest::newRow("a row beyond the vector")
            << "root/Vectorize/1" << vector << QVariant(QPointF(1, 0)) << "it has no element (1, 0), only 1 × 5";
        QTest::newRow("a negative column")
            << "root/Vectorize/1" << vector << QVariant(QPointF(0, -1)) << "it has no element (0, -1), only 1 × 5";
        QTest::newRow("no element index")
            << "root/Vectorize/1" << vector << QVariant() << "its element index cannot be read";
        QTest::newRow("an element index of text")
            << "root/Vectorize/1" << vector << QVariant("0 3") << "its element index cannot be read";
        QTest::newRow("half an element") << "root/Vectorize/1" << vector << QVariant(QPointF(0, 2.5))
                                         << "its element index cannot be read";
        QTest::newRow("an element too large to count")
            << "root/Vectorize/1" << vector << QVariant(QPointF(0, 1e12)) << "its element index cannot be read";
    }
    void aRememberedSlotThatDoesNotFitIsLeftOut()
    {
        QFETCH(QString, path);
        QFETCH(QVariant, name);
        QFETCH(QVariant, element);
        QFETCH(QString, why);

        MonitoredBoard board;
        QVERIFY(board.open(false));
        StoredSelection selection;
        QMap<QString, QVariant> slot{{"SigPath1-2", path}};
        if (name.isValid())
            slot.insert("SigName1-2", name);
        if (element.isValid())
            slot.insert("ElementIndex1-2", element);
        selection.store("build-1", slot);
        selection.settings.sync();
        const QByteArray buildID("build-1");
        QObject owner;
        owner.setProperty("serialNumber", QStringLiteral("SIM-8"));
        auto *monitor = new ExternalMonitor(&owner, &board.rig.manager, &buildID, &selection.settings);
        // Equal notifications are listed once: each row starts from none.
        ErrorHandler::instance()->clearNotifications();
        const qsizetype notificationsBefore = 0;
        monitor->start();
        QTRY_VERIFY_WITH_TIMEOUT(monitor->initialized(), 10000);

        SimulinkSignal *plotted = monitor->plotContainers()[1]->signalAt(2);
        const auto notifications = ErrorHandler::instance()->getNotificationList();
        if (why.isEmpty()) {
            QVERIFY(plotted);
            QCOMPARE(notifications.size(), notificationsBefore);
            QTRY_VERIFY_WITH_TIMEOUT(monitor->plotContainers()[1]->sampleCount(2) > 5, 10000);
            QCOMPARE(streamRequests(board.board(), 6), QString("+"));
            return;
        }
        QCOMPARE(plotted, nullptr);
        QCOMPARE(notifications.size(), notificationsBefore + 1);
        const AbstractNotification *posted = notifications.last();
        QCOMPARE(posted->getTitle(), QString("Chart signal left out"));
        QCOMPARE(posted->getMessage(),
                 QStringLiteral("Chart 2, slot 3: the remembered signal root / Vectorize / 1 is not plotted, as %1.")
                     .arg(why));
        QCOMPARE(posted->getOrigin(), QString("SIM-8"));
        // Forgotten, as the legend forgets a removed signal: the next start says nothing.
        selection.settings.beginGroup(Group);
        for (const char *key : {"SigName1-2", "SigPath1-2", "ElementIndex1-2"})
            QCOMPARE(selection.settings.value(key).toString(), QString());
        selection.settings.endGroup();
        // Nothing was asked of the board for it.
        QCOMPARE(streamRequests(board.board(), 6), QString());
        monitor->start();
        QTRY_VERIFY_WITH_TIMEOUT(monitor->initialized(), 10000);
        QCOMPARE(ErrorHandler::instance()->getNotificationList().size(), notificationsBefore + 1);
    }

    void signalsAreFoundByTheirPath()
    {
        MonitoredBoard board;
        QVERIFY(board.open(false));
        StoredSelection selection;
        ExternalMonitor monitor(nullptr, &board.rig.manager, nullptr, &selection.settings);
        monitor.start();
        QTRY_VERIFY_WITH_TIMEOUT(monitor.initialized(), 10000);
        QVERIFY(monitor.signalFromPath(QStringLiteral("root/Sensors/Temp//Pressure/1")));
        QVERIFY(monitor.signalFromPath(QStringLiteral("root/Vehicle/1/wheel/slip")));
        QVERIFY(!monitor.signalFromPath(QStringLiteral("root/Gain/Gain")));
        QVERIFY(!monitor.signalFromPath(QStringLiteral("root/Nowhere/1")));
        // Without a build id nothing was stored or cleared.
        QVERIFY(selection.settings.allKeys().isEmpty());

        QCOMPARE(monitor.filteredModel()->rowCount(), 1); // the highlighted signal
        QCOMPARE(monitor.filteredModel()->filterCaseSensitivity(), Qt::CaseInsensitive);
        const QList<std::pair<uint, int>> kinds{{1, 3}, {2, 5}, {0, 24}, {7, 24}};
        for (const auto &[type, rows] : kinds) {
            monitor.changeVisibleType(type);
            QCOMPARE(monitor.variableModel()->rowCount(), rows);
        }
    }
};

HALVORA_TEST_GUILESS_MAIN(tst_ExternalMonitor)
#include "tst_ExternalMonitor.moc"
