// A board that floods its message channel with distinct warnings, against the
// program's notification list and the popup that shows it: the link stays up, the
// window keeps answering and the memory stays put.
#include "AbstractNotification.h"
#include "ErrorHandler.h"
#include "EventLoopWatch.h"
#include "Halvora.h"
#include "LogBurstLimit.h"
#include "LoggingHandler.h"
#include "NetworkBoard.h"
#include "OstFactory.h"
#include "QuietStandardError.h"
#include "RegisteredTest.h"
#include "WifiTestCertificates.h"
#include "Zelto.h"

#include <QApplication>
#include <QPointer>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>
#include <utility>
#include "HalvoraTestPaths.h"

using namespace std::chrono_literals;

namespace {

// The bell and the open popup, as the menu bar holds them.
constexpr char Scene[] = R"(
import QtQuick
import QtQuick.Window
import "qrc:/NotificationHandling/GUI"
Window {
    width: 900
    height: 900
    visible: true
    Rectangle { id: viewStack; anchors.fill: parent; color: "lightsteelblue" }
    NotificationsIndicator { objectName: "bell"; width: 60; height: 60 }
    NotificationFrame { objectName: "frame"; x: 200; Component.onCompleted: open() }
}
)";

struct Listening
{
    quint16 streamPort = 0;
    quint16 datagramPort = 0;
};

// Starts the simulator and reads the line that says where it listens.
std::optional<Listening> startBoard(QProcess &board, const QStringList &arguments)
{
    board.setProcessChannelMode(QProcess::SeparateChannels);
    board.start(BOARD_SIMULATOR, arguments);
    if (!board.waitForStarted())
        return std::nullopt;
    const QRegularExpression line(QStringLiteral("^Listening on 127\\.0\\.0\\.2 stream (\\d+) datagrams (\\d+)$"));
    QByteArray output;
    while (!output.contains('\n') && board.waitForReadyRead(10000))
        output += board.readAllStandardOutput();
    const QRegularExpressionMatch match = line.match(QString::fromLatin1(output).trimmed());
    if (!match.hasMatch()) {
        qWarning() << "The simulator said" << output << board.readAllStandardError();
        return std::nullopt;
    }
    return Listening{quint16(match.captured(1).toUInt()), quint16(match.captured(2).toUInt())};
}

QString warningText(int number, int count)
{
    return QStringLiteral("Warning %1 of %2").arg(number).arg(count);
}

// The number of the last warning listed, 0 when none is.
int lastListedWarning(const ErrorHandler &notifications)
{
    const NotificationList listed = notifications.getNotificationList();
    if (listed.isEmpty())
        return 0;
    static const QRegularExpression number(QStringLiteral("^Warning (\\d+) of "));
    return number.match(listed.constLast()->getMessage()).captured(1).toInt();
}

} // namespace

class tst_NotificationFlood : public QObject
{
    Q_OBJECT

    QTemporaryDir m_folder;
    WifiTestCertificates m_certificates;

    QStringList boardArguments(quint16 hostPort) const
    {
        return {"--transport",
                "wifi",
                "--serial",
                "SIM-FLOOD",
                "--stream-port",
                "0",
                "--datagram-port",
                "0",
                "--host-datagram-port",
                QString::number(hostPort),
                "--certificate",
                m_certificates.boardCertificateFile(),
                "--private-key",
                m_certificates.boardKeyFile()};
    }

    OstFactorySettings factorySettings(const Listening &listening, quint16 hostPort) const
    {
        OstFactorySettings settings;
        settings.board.externalModePort = 0;
        settings.board.wifiLink.streamPort = listening.streamPort;
        settings.board.wifiLink.datagramPort = listening.datagramPort;
        settings.board.wifiLink.localDatagramPort = hostPort;
        settings.board.wifiLink.certificateFolder = m_certificates.hostFolder();
        settings.board.wifiLink.fallbackBoardAddress = QStringLiteral("127.0.0.9");
        settings.reconnectInterval = 100ms;
        return settings;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_folder.isValid());
        QString error;
        QVERIFY2(m_certificates.create(m_folder.path(), &error), qPrintable(error));
        qmlRegisterUncreatableType<ErrorHandler>("com.ostrel", 1, 0, "ErrorHandler", QString());
        qmlRegisterUncreatableType<AbstractNotification>("com.ostrel", 1, 0, "AbstractNotification", QString());
        qmlRegisterUncreatableMetaObject(halvora::staticMetaObject, "com.ostrel", 1, 0, "Halvora", QString());
    }

    // 100,000 distinct warnings from a board over its Wi-Fi link, with the popup open:
    // the board stays connected under the program's own watchdog, the window's thread
    // takes the flood in over many turns of its event loop (never a quarter of it
    // between two ticks of a 10-ms timer), the popup's rows follow by insertions and
    // removals without a reset, the process grows by less than 50 MB once the list is
    // full, and the list ends at its capacity with the last warnings. How long the
    // thread worked at a stretch is reported (scripts/benchmark bench_NotificationFlood
    // gives what a turn's warnings cost): on a machine busy with other work it says
    // more about the machine than about the program.
    void floodOfDistinctWarnings()
    {
        constexpr int Flood = 100000;

        // The board's warnings stay out of the test's output.
        static QtMessageHandler previous = nullptr;
        previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &text) {
            if (type != QtDebugMsg && !text.startsWith(QLatin1String("[Warning received from Zelto]")))
                previous(type, context, text);
        });
        const auto restore = qScopeGuard([] { qInstallMessageHandler(previous); });

        ErrorHandler *notifications = ErrorHandler::instance();
        notifications->clearNotifications();
        QQmlApplicationEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine.addImportPath(HALVORA_QML_IMPORT_DIR);
        engine.rootContext()->setContextProperty(QStringLiteral("Notifications"), notifications);
        engine.rootContext()->setContextProperty(QStringLiteral("hRef"), 900.0);
        engine.rootContext()->setContextProperty(QStringLiteral("uScale"), 900.0 / 1080.01);
        engine.loadData(Scene);
        QCOMPARE(engine.rootObjects().size(), 1);
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QObject *frame = window->findChild<QObject *>(QStringLiteral("frame"));
        QVERIFY(frame);
        QTRY_VERIFY(frame->property("opened").toBool());
        auto *list = frame->property("list").value<QQuickItem *>();
        QVERIFY(list);
        // The popup has shown a card before, as in a program that has run a while: the
        // first card ever made loads the card's component, which is no work of the flood.
        notifications->addMessage(halvora::ErrorLevel::Info, AbstractNotification::HalvoraLab, "Ready", "m", "Test",
                                  QDateTime::currentDateTimeUtc());
        QTRY_COMPARE(list->property("count").toInt(), 1);
        QTest::qWait(50);
        notifications->clearNotifications();
        QTRY_COMPARE(list->property("count").toInt(), 0);

        const quint16 hostPort = NetworkBoard::freeDatagramPort();
        QProcess simulator;
        const auto stop = qScopeGuard([&simulator] {
            simulator.kill();
            simulator.waitForFinished();
        });
        const std::optional<Listening> listening =
            startBoard(simulator, boardArguments(hostPort) + QStringList{"--warnings", QString::number(Flood)});
        QVERIFY(listening);

        // The program's own link timings: its heartbeat watchdog drops a board that
        // does not get through for 15 s.
        OstFactory factory(nullptr, factorySettings(*listening, hostPort));
        QSignalSpy connection(&factory, &OstFactory::ostDeviceConnected);

        // The board starts its flood as soon as the program has opened its message
        // channel, so the watch runs from the connection on. The memory is measured
        // from the moment the list is full, with the popup showing it.
        EventLoopWatch watch;
        bool full = false;
        connect(notifications, &ErrorHandler::NotificationCountChanged, &watch, [&] {
            if (!full && notifications->getNotificationCount() == quint32(ErrorHandler::Capacity)) {
                full = true;
                watch.takeMemoryBaseline();
            }
        });
        connect(notifications, &ErrorHandler::NotificationListChanged, &watch, [&] { watch.count(); });
        int resets = 0;
        connect(notifications->model(), &QAbstractItemModel::modelReset, &watch, [&] { ++resets; });
        factory.insertNetworkOstDevice(QStringLiteral("127.0.0.2"));

        const auto lastShown = [&] { return lastListedWarning(*notifications); };
        QVERIFY(QTest::qWaitFor(
            [&] { return !factory.deviceList().isEmpty() && factory.deviceList().constFirst()->isConnected(); },
            60000));
        QPointer<Zelto> board = factory.deviceList().constFirst();
        QVERIFY(QTest::qWaitFor([&] { return lastShown() == Flood || !board || !board->isConnected(); }, 1200000));
        QTest::qWait(200); // the last turns of the list and the popup
        qInfo("Flood of %d warnings: longest lateness of the window's thread %lld ms, longest busy spell %lld ms, "
              "peak memory growth %.1f MB over %lld ticks; at most %lld of %lld list changes between two ticks",
              Flood, qlonglong(watch.longestLateness().count()), qlonglong(watch.longestBusySpell().count()),
              double(watch.peakGrowth()) / (1 << 20), watch.ticks(), watch.mostCountedBetweenTicks(), watch.counted());

        QVERIFY(board);
        QVERIFY(board->isConnected());
        QCOMPARE(connection.count(), 1);
        QVERIFY(full);
        QCOMPARE(lastShown(), Flood);
        QCOMPARE(notifications->getNotificationCount(), quint32(ErrorHandler::Capacity));
        QCOMPARE(notifications->getNotificationList().constFirst()->getMessage(),
                 warningText(Flood - ErrorHandler::Capacity + 1, Flood));
        QTRY_COMPARE(list->property("count").toInt(), ErrorHandler::Capacity);

        // Taken in whole, the flood would be one turn's work.
        QVERIFY(watch.counted() >= Flood);
        QVERIFY2(watch.mostCountedBetweenTicks() < watch.counted() / 4,
                 qPrintable(QStringLiteral("%1 of %2 list changes between two turns")
                                .arg(watch.mostCountedBetweenTicks())
                                .arg(watch.counted())));
        QCOMPARE(resets, 0);
        QVERIFY2(watch.peakGrowth() < 50 << 20, qPrintable(QStringLiteral("grew by %1 bytes").arg(watch.peakGrowth())));
    }

    // Long distinct warnings from a board against the program's own log: 3,000 of 5,000
    // characters each, sent in parts as a board sends them (the full 100,000 warnings of
    // 64 K characters would take hours through the sanitizers; tst_LoggingHandler posts
    // them without the link). Every warning is in the log, written whole but cut (with
    // the length of the board's text, less its "[n.0] " prefix) or counted in a summary
    // under the board's serial number; the first ones are whole, the log folder stays
    // under its cap and the list at its capacity.
    void floodOfLongWarningsStaysWithinTheLogsBounds()
    {
        constexpr int Flood = 3000;
        constexpr int Length = 5000;
        QCoreApplication::setOrganizationName(QStringLiteral("Ostrel"));
        QCoreApplication::setApplicationName(QStringLiteral("Halvora Lab"));
        ErrorHandler *notifications = ErrorHandler::instance();
        notifications->clearNotifications();

        // The program's logging, as the application runs it, for the length of the flood.
        QThread loggingThread;
        LoggingHandler *logging = LoggingHandler::create(&loggingThread);
        const QString logFile = logging->fileName();
        QVERIFY(!logFile.isEmpty());
        const QtMessageHandler previous = qInstallMessageHandler(nullptr);
        loggingThread.start();
        LoggingHandler::install(logging);
        auto quiet = std::make_unique<QuietStandardError>();
        bool loggingStopped = false;
        const auto stopLogging = [&] {
            if (std::exchange(loggingStopped, true))
                return;
            LoggingHandler::stop(&loggingThread);
            quiet.reset();
            qInstallMessageHandler(previous);
        };
        const auto stopLoggingOnFailure = qScopeGuard(stopLogging);

        const quint16 hostPort = NetworkBoard::freeDatagramPort();
        QProcess simulator;
        const auto stop = qScopeGuard([&simulator] {
            simulator.kill();
            simulator.waitForFinished();
        });
        const std::optional<Listening> listening =
            startBoard(simulator, boardArguments(hostPort)
                                      + QStringList{"--warnings", QString::number(Flood), "--warning-length",
                                                    QString::number(Length)});
        QVERIFY(listening);
        OstFactory factory(nullptr, factorySettings(*listening, hostPort));
        factory.insertNetworkOstDevice(QStringLiteral("127.0.0.2"));
        QVERIFY(QTest::qWaitFor(
            [&] { return !factory.deviceList().isEmpty() && factory.deviceList().constFirst()->isConnected(); },
            60000));
        QPointer<Zelto> board = factory.deviceList().constFirst();
        QVERIFY(QTest::qWaitFor(
            [&] { return lastListedWarning(*notifications) == Flood || !board || !board->isConnected(); }, 1200000));
        QVERIFY(board);
        QVERIFY(board->isConnected());
        QCOMPARE(notifications->getNotificationCount(), quint32(ErrorHandler::Capacity));
        stopLogging();

        QFile file(logFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromLocal8Bit(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        const QStringList whole = lines.filter(QLatin1String("[WRN] [Warning received from Zelto] Warning "));
        QVERIFY2(whole.size() >= LogBurstLimit::WholeLines, qPrintable(QString::number(whole.size())));
        QVERIFY(whole.first().contains(QLatin1String("] Warning 1 of 3000 ")));
        static const QRegularExpression cut(
            QStringLiteral(R"(\]\[WRN\] (.*) \[cut at [\d,]+ of 4,9\d\d characters\]$)"));
        for (const QString &line : whole) {
            const QRegularExpressionMatch match = cut.match(line);
            QVERIFY2(match.hasMatch(), qPrintable(line.right(80)));
            QVERIFY(match.capturedLength(0) - 7 <= LoggingHandler::MaxMessageChars);
        }
        static const QRegularExpression summary(
            QStringLiteral(R"(\]\[WRN\] ([\d,]+) more warnings from SIM-FLOOD in the last \d+ s$)"));
        qint64 leftOut = 0;
        for (const QString &line : lines) {
            const QRegularExpressionMatch match = summary.match(line);
            if (match.hasMatch())
                leftOut += match.captured(1).remove(QLatin1Char(',')).toLongLong();
        }
        // How many were left out depends on how fast the link carried them; none is lost.
        QCOMPARE(whole.size() + leftOut, qint64(Flood));
        qint64 folderBytes = 0;
        for (const QFileInfo &log : QFileInfo(logFile).dir().entryInfoList(QDir::Files))
            folderBytes += log.size();
        qInfo("Flood of %d warnings of %d characters: the log holds %lld lines (%lld warnings whole, %lld summed up), "
              "%lld bytes",
              Flood, Length, qlonglong(lines.size()), qlonglong(whole.size()), qlonglong(leftOut),
              qlonglong(folderBytes));
        QVERIFY(folderBytes <= LoggingHandler::Limits().folderBytes);
        QVERIFY(QFileInfo(logFile).size() <= LoggingHandler::Limits().runFileBytes);
    }
};

// The program's window runs in a widgets application.
HALVORA_TEST_MAIN(tst_NotificationFlood)

#include "tst_NotificationFlood.moc"
