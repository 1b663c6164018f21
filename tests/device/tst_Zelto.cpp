/*
 * Tests the Zelto board object with no transport behind it. A Rig builds the board with a
 * recording monitor factory and a 40 ms status poll, spies on its control channel's write signal,
 * and splits each captured message into a command and a payload. Tests drive the board by emitting
 * its datalink manager's connection and data signals or by calling its reply handlers directly,
 * then check the requests written, properties, signals and notifications. Notifications go through
 * the process-wide ErrorHandler, which each Rig clears when it is built. Several tests bind real
 * local TCP ports to check how the external-mode bridge takes and releases its port.
 */
#include "AbstractExternalMonitor.h"
#include "DatalinkManager.h"
#include "ErrorHandler.h"
#include "ExternalMode.h"
#include "FileControlChannel.h"
#include "LogCapture.h"
#include "RegisteredTest.h"
#include "Zelto.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QtEndian>

#include <memory>
#include <sys/stat.h>

namespace {

// A monitoring front end that records what the board asks of it.
class RecordingMonitor : public AbstractExternalMonitor
{
public:
    // The build ID pointer is kept as given, not copied, so a test can read through it later what
    // the board holds; monitorIsStartedOnEveryOpeningAndFollowsTheBuild dereferences it after a
    // build ID reply.
    RecordingMonitor(QObject *parent, const QByteArray *buildID)
        : AbstractExternalMonitor(parent)
        , buildIDSeen(buildID)
    {
    }
    // Counted, not guarded: two openings of the monitoring service show up as starts == 2.
    void start() override { ++starts; }
    // Compared with 1 when the application ends or the board disconnects, and with 0 when nothing
    // closed the service.
    void reset() override { ++resets; }
    // Every ID passed is appended, so a repeated call or one made for a NoData reply would show as
    // an extra entry.
    void setCurrentBuildID(QByteArray buildID) override { buildIDs << buildID; }

    int starts = 0;
    int resets = 0;
    QList<QByteArray> buildIDs;
    // Points into storage owned by the board, so it is only readable while that board lives.
    const QByteArray *buildIDSeen = nullptr;
};

// One control-channel request as it left the board object.
struct Request
{
    // Read little-endian from the message header at ControlChannel::Header::Command; the payload
    // is every byte after Header::Size.
    uint16_t command = 0;
    QByteArray payload;
};

// A board object without a transport: what it sends is read from its control
// channel, the board's replies are handed to its slots, and its connection is
// switched through its manager's report.
struct Rig
{
    // Parent of the throwaway OstDevice made in the constructor; it lives as long as the Rig.
    QObject factory;
    // A QPointer turns null when the board is deleted, as destroyedBoardFreesItsBridgePort does by
    // hand, so later access sees null instead of a freed object.
    QPointer<Zelto> board;
    // Held by pointer because the spy can only be built once the board and its control channel
    // exist; argument 2 of each captured write is the message bytes.
    std::unique_ptr<QSignalSpy> writes;
    // Filled by the factory in creation order; QPointer because the board drops its monitor on
    // disconnect, which disconnectingStopsThePollAndDropsTheOpenedServices waits to see.
    QList<QPointer<RecordingMonitor>> monitors;

    explicit Rig(ZeltoOptions settings = ZeltoOptions())
    {
        // A short interval lets the QTRY_ waits, with their default time-out, see several polls.
        settings.statusPollInterval = std::chrono::milliseconds(40);
        // A port the test chose stays; the boards' own is left to the system.
        if (settings.externalModePort == ExternalMode::DefaultPort)
            settings.externalModePort = 0;
        // The factory captures this Rig, so it is only valid while the Rig lives; the
        // DatalinkManager argument is ignored and each monitor made is recorded.
        settings.makeExternalMonitor = [this](QObject *parent, DatalinkManager *, const QByteArray *buildID) {
            auto *monitor = new RecordingMonitor(parent, buildID);
            monitors << monitor;
            return monitor;
        };
        // The OstDevice passed to the Zelto constructor is deleted straight after that call
        // returns.
        auto *pending = new OstDevice(&factory);
        board = new Zelto(pending, settings);
        delete pending;
        // The spy exists only after construction, so writes made inside the Zelto constructor are
        // never captured.
        writes = std::make_unique<QSignalSpy>(board->getControlChannel(), &AbstractService::write);
        // ErrorHandler is a singleton shared by every test, so notification counts checked later
        // start from zero only because of this clear.
        ErrorHandler::instance()->clearNotifications();
    }

    // Stands in for a transport: emitting the manager's own isConnected signal makes the board
    // react as it would to a real link going up or down.
    void setConnected(bool connected) { emit board->getDatalinkManager()->isConnected(connected); }

    // Decodes each captured write and then clears the spy, so each call returns only writes made
    // since the previous take.
    QList<Request> takeRequests()
    {
        QList<Request> requests;
        for (const QList<QVariant> &write : std::as_const(*writes)) {
            const QByteArray message = write.at(2).toByteArray();
            // Assumes every message is at least a header long; mid() of a shorter message would
            // give an empty payload.
            requests << Request{qFromLittleEndian<quint16>(message.constData() + ControlChannel::Header::Command),
                                message.mid(ControlChannel::Header::Size)};
        }
        writes->clear();
        return requests;
    }
    // Same as takeRequests with the payloads dropped; it empties the spy too.
    QList<uint16_t> takeCommands()
    {
        QList<uint16_t> commands;
        for (const Request &request : takeRequests())
            commands << request.command;
        return commands;
    }

    // A message of the board's error channel, in one packet.
    void boardMessage(bool kernel, uint8_t level, const QString &text)
    {
        const QByteArray utf8 = text.toUtf8();
        // Zero-filled up to the text offset, so every header field not set below stays zero; the
        // UTF-8 text is appended after it.
        QByteArray packet(ErrorChannel::Packet::Text, '\0');
        packet[ErrorChannel::Packet::Level] = char(level);
        packet[ErrorChannel::Packet::Flags] = char(kernel ? ErrorChannel::KernelMessage : 0);
        // The length counts UTF-8 bytes, not characters, and is stored little-endian.
        qToLittleEndian<quint16>(quint16(utf8.size()), packet.data() + ErrorChannel::Packet::TextLength);
        // Channel 6 is the one errorChannelAsksForItsLevel checks the opened error channel is
        // bound to.
        emit board->getDatalinkManager()->DataReady(6, packet + utf8);
    }
};

using C = ControlChannel;
// Compared as an ordered list, so the board must send these six queries in exactly this order.
const QList<uint16_t> kVersionQueries{C::GetFirmwareVersion,    C::GetESPVersion, C::GetAppVersion,
                                      C::GetExtendedAppVersion, C::GetAppName,    C::GetCurrentBuildID};

// Returns the singleton's current list; callers read it again after each action rather than
// keeping a copy.
QList<AbstractNotification *> notifications()
{
    return ErrorHandler::instance()->getNotificationList();
}

// Sets the two flag bytes and copies the address from the Address offset; bytes past the given
// address stay as the default-constructed record has them, and the address must fit the slot
// (callers pass 4 or 16 bytes).
C::WifiIP wifiIP(QByteArrayView address, bool full, bool ipv6)
{
    C::WifiIP record;
    record.bytes[C::WifiIP::FullAddress] = full;
    record.bytes[C::WifiIP::IsIPv6] = ipv6;
    std::copy(address.begin(), address.end(), record.bytes.begin() + C::WifiIP::Address);
    return record;
}

// Copies only the six clock fields; weekDay, yearDay and reserved stay at their defaults, which is
// why the test of the clock checks that the board fills them itself.
C::TimeDate timeDate(const QDateTime &time)
{
    C::TimeDate date;
    date.seconds = time.time().second();
    date.minutes = time.time().minute();
    date.hours = time.time().hour();
    date.day = time.date().day();
    date.month = time.date().month();
    date.year = time.date().year();
    return date;
}

} // namespace

// The board object on its own: what it asks the board and when, and how the
// board's replies and messages become properties, services and notifications.
class tst_Zelto : public QObject
{
    Q_OBJECT

private slots:
    // On connection the error-channel request and the version queries are written synchronously, a
    // second batch waits for the event loop, and the poll then repeats the versions until both are
    // verified and a build ID is known.
    void connectingSendsTheQueriesInOrderAndStartsThePoll()
    {
        Rig rig;
        // Argument 1 of IsConnectedSignal carries the connection state.
        QSignalSpy connected(rig.board, &Zelto::IsConnectedSignal);
        rig.setConnected(true);
        QCOMPARE(connected.count(), 1);
        QCOMPARE(connected[0][1].toBool(), true);

        // Checked before any event is processed: these are the writes made inside the connection
        // handler itself.
        QList<uint16_t> immediate{C::OpenCloseErrorChannelService};
        immediate << kVersionQueries;
        QCOMPARE(rig.takeCommands(), immediate);
        // Runs the queued work that writes the second batch.
        QCoreApplication::processEvents();
        const QList<uint16_t> deferred{C::GetFwImageDetails, C::GetExtModStatus, C::GetMscState,      C::GetAppStatus,
                                       C::GetDate,           C::GetWifiSettings, C::GetCurrentBuildID};
        // Under load a poll may already follow: only the beginning is checked.
        QCOMPARE(rig.takeCommands().mid(0, deferred.size()), deferred);

        // Nothing verified and no build ID yet: the versions and the build ID come with every poll.
        QTRY_VERIFY(!rig.writes->isEmpty());
        // The base poll: five commands sent whatever is known.
        QList<uint16_t> poll{C::GetMscState, C::GetAppStatus, C::GetWifiIP, C::GetWifiAPInfo, C::GetExtModStatus};
        // kVersionQueries already ends with GetCurrentBuildID and one more is appended, so the
        // first poll asks for the build ID twice: 5 + 6 + 1 = 12 commands.
        const QList<uint16_t> firstPoll = poll + kVersionQueries + QList<uint16_t>{C::GetCurrentBuildID};
        QCOMPARE(rig.takeCommands().mid(0, firstPoll.size()), firstPoll);

        // Both versions verified and a build ID received: the next poll should shrink to the five
        // base commands.
        rig.board->setVersionFW(true, "2.4.1", 0, 0);
        rig.board->setVersionESP(true, "1.1.0");
        rig.board->currentBuildIDReceived(C::Success, "b-77");
        // Drops polls written while the replies were handed in, so the wait below sees a poll made
        // after them.
        rig.writes->clear();
        QTRY_VERIFY(!rig.writes->isEmpty());
        QCOMPARE(rig.takeCommands().mid(0, poll.size()), poll);
    }

    // An unverified version is asked for again only if its text is not empty: an empty firmware or
    // module version means no more queries, as for a board with no Wi-Fi module.
    void versionsAreAskedForUntilBothAreVerified_data()
    {
        QTest::addColumn<bool>("firmwareVerified");
        QTest::addColumn<QString>("firmware");
        QTest::addColumn<bool>("moduleVerified");
        QTest::addColumn<QString>("module");
        QTest::addColumn<bool>("asked");
        QTest::newRow("both verified") << true << "2.4.1" << true << "1.1.0" << false;
        QTest::newRow("firmware unverified") << false << "2.4.1" << true << "1.1.0" << true;
        QTest::newRow("module unverified") << true << "2.4.1" << false << "1.1.0" << true;
        QTest::newRow("firmware version unreadable") << false << "" << true << "1.1.0" << false;
        QTest::newRow("board without a Wi-Fi module") << true << "2.4.1" << false << "" << false;
    }
    // The build ID is supplied first, so only the version rows decide whether the six version
    // queries follow the base poll; "firmware unverified" expects 5 + 6 = 11 commands.
    void versionsAreAskedForUntilBothAreVerified()
    {
        QFETCH(bool, firmwareVerified);
        QFETCH(QString, firmware);
        QFETCH(bool, moduleVerified);
        QFETCH(QString, module);
        QFETCH(bool, asked);
        Rig rig;
        rig.board->setVersionFW(firmwareVerified, firmware, 0, 0);
        rig.board->setVersionESP(moduleVerified, module);
        rig.board->currentBuildIDReceived(C::Success, "b-77");
        // Called directly, so exactly one poll is written with no timer involved.
        rig.board->pollZeltoState();
        const QList<uint16_t> poll{C::GetMscState, C::GetAppStatus, C::GetWifiIP, C::GetWifiAPInfo, C::GetExtModStatus};
        QCOMPARE(rig.takeCommands(), asked ? poll + kVersionQueries : poll);
    }

    // Opens all four services and starts the application, then checks that one disconnect report
    // undoes all of it and stops the poll.
    void disconnectingStopsThePollAndDropsTheOpenedServices()
    {
        Rig rig;
        rig.setConnected(true);
        QCoreApplication::processEvents();
        rig.board->handleErrorChannelServiceOpenedClosed(C::Success, true);
        rig.board->handleFileControlOpenedClosed(C::Success, true);
        rig.board->handleUpdateServiceOpenedClosed(C::Success, true);
        rig.board->handleMonitoringServiceOpenedClosed(C::Success, true);
        // A running application is what makes the disconnect change the status and emit
        // AppStatusChanged once.
        rig.board->appStateReceived(C::Success, C::Running);
        // Guarded pointers let the test see when the service objects themselves are destroyed,
        // separately from the accessors going null.
        QPointer<ErrorChannel> errorChannel = rig.board->errorChannel();
        QPointer<FileControlChannel> fileControl = rig.board->fileControl();
        QPointer<SoftwareUpdate> update = rig.board->updateService();
        QPointer<AbstractExternalMonitor> monitor = rig.board->externalMonitor();
        QVERIFY(errorChannel && fileControl && update && monitor);

        QSignalSpy files(rig.board, &Zelto::FileControlOpenedClosed);
        QSignalSpy monitors(rig.board, &Zelto::MonitoringOpenedClosed);
        QSignalSpy connected(rig.board, &Zelto::IsConnectedSignal);
        QSignalSpy status(rig.board, &Zelto::AppStatusChanged);
        rig.setConnected(false);
        QCOMPARE(connected.count(), 1);
        QCOMPARE(connected[0][1].toBool(), false);
        QCOMPARE(status.count(), 1);
        // The status is reset to Unknown, not left at its last value.
        QCOMPARE(rig.board->getAppRunningState(), C::Unknown);
        QVERIFY(!rig.board->pollTimer()->isActive());
        QCOMPARE(rig.monitors.at(0)->resets, 1);
        // The accessors are null at once; the objects may live until the event loop turns, which
        // is why their destruction is awaited with QTRY_VERIFY below.
        QCOMPARE(rig.board->errorChannel(), nullptr);
        QCOMPARE(rig.board->fileControl(), nullptr);
        QCOMPARE(rig.board->updateService(), nullptr);
        QCOMPARE(rig.board->externalMonitor(), nullptr);
        QCOMPARE(files.count(), 1);
        // The file-control signal announces the loss with a null pointer.
        QCOMPARE(files[0][0].value<FileControlChannel *>(), nullptr);
        QCOMPARE(monitors.count(), 1);
        QTRY_VERIFY(!errorChannel && !fileControl && !update && !monitor);
        // The control channel and the external-mode object outlive the disconnect.
        QVERIFY(rig.board->getControlChannel());
        QVERIFY(rig.board->externalMode());

        rig.writes->clear();
        // 100 ms spans more than two 40 ms poll periods, so an empty list shows the poll timer is
        // stopped, not merely between ticks.
        QTest::qWait(100);
        QCOMPARE(rig.takeCommands(), QList<uint16_t>());
    }

    // The application ending closes the monitoring service and drops the model; the
    // application starting while a monitor waits (opened while nothing ran) opens the
    // service again, which starts the monitor on the model that now runs.
    void applicationStatusEndsOrRestartsMonitoring_data()
    {
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("response");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("monitoringRequest"); // the open flag sent, or none
        QTest::addColumn<bool>("changes");
        // One-byte payloads of the open/close request: 0 closes the service, 1 opens it.
        const QByteArray close(1, '\0'), open(1, '\1');
        // Any move from Running to a non-running state emits one change and writes a close
        // request.
        QTest::newRow("running to crashed") << int(C::Running) << int(C::Success) << int(C::Crashed) << close << true;
        QTest::newRow("running to stopped") << int(C::Running) << int(C::Success) << int(C::Stopped) << close << true;
        QTest::newRow("running to killed") << int(C::Running) << int(C::Success) << int(C::Killed) << close << true;
        QTest::newRow("running to stopping") << int(C::Running) << int(C::Success) << int(C::Stopping) << close << true;
        // Repeating the same state emits nothing and writes nothing.
        QTest::newRow("crashed again") << int(C::Crashed) << int(C::Success) << int(C::Crashed) << QByteArray()
                                       << false;
        QTest::newRow("loaded to running") << int(C::Loaded) << int(C::Success) << int(C::Running) << open << true;
        QTest::newRow("stopped to running") << int(C::Stopped) << int(C::Success) << int(C::Running) << open << true;
        QTest::newRow("running again") << int(C::Running) << int(C::Success) << int(C::Running) << QByteArray()
                                       << false;
        // An Error reply is ignored whatever status it carries, so the state stays at before.
        QTest::newRow("error reply") << int(C::Running) << int(C::Error) << int(C::Crashed) << QByteArray() << false;
    }
    void applicationStatusEndsOrRestartsMonitoring()
    {
        QFETCH(int, before);
        QFETCH(int, response);
        QFETCH(int, status);
        QFETCH(QByteArray, monitoringRequest);
        QFETCH(bool, changes);
        Rig rig;
        // Sets the starting state before the monitoring service opens, so for Loaded and Stopped
        // the monitor waits with nothing running.
        rig.board->appStateReceived(C::Success, C::AppStatus(before));
        // Opening the service makes the factory create the monitor read at monitors.at(0) below.
        rig.board->handleMonitoringServiceOpenedClosed(C::Success, true);
        // Discards what the setup wrote, so only the request caused by the status reply is
        // checked.
        rig.takeRequests();
        QSignalSpy changed(rig.board, &Zelto::AppStatusChanged);
        // The Error row logs a debug message, which is declared here so the test does not fail on
        // it.
        if (response == C::Error)
            QTest::ignoreMessage(QtDebugMsg, "Error receiving app state");
        rig.board->appStateReceived(C::ResponseCode(response), C::AppStatus(status));

        QCOMPARE(changed.count(), changes ? 1 : 0);
        QCOMPARE(rig.board->getAppRunningState(), C::AppStatus(changes ? status : before));
        // The appRunning property must match the stored state: true only for Running.
        QCOMPARE(rig.board->property("appRunning").toBool(), rig.board->getAppRunningState() == C::Running);
        const QList<Request> requests = rig.takeRequests();
        QCOMPARE(requests.size(), monitoringRequest.isEmpty() ? 0 : 1);
        if (!monitoringRequest.isEmpty()) {
            QCOMPARE(requests[0].command, uint16_t(C::OpenCloseMonitoringService));
            QCOMPARE(requests[0].payload, monitoringRequest);
        }
        // A close request comes with exactly one reset of the monitor; an open or nothing leaves
        // resets at 0.
        QCOMPARE(rig.monitors.at(0)->resets, monitoringRequest == QByteArray(1, '\0') ? 1 : 0);
    }

    void applicationVersion_data()
    {
        QTest::addColumn<QStringList>("replies"); // "s:<text>" short, "e:<text>" extended
        QTest::addColumn<QString>("expected");
        // No reply at all leaves the text "Undefined".
        QTest::newRow("no reply yet") << QStringList() << "Undefined";
        QTest::newRow("extended wins over short") << QStringList{"s:1.2", "e:1.2.3-b4"} << "1.2.3-b4";
        QTest::newRow("short after extended is ignored") << QStringList{"e:1.2.3-b4", "s:1.2"} << "1.2.3-b4";
        // An empty extended reply falls back to the short version.
        QTest::newRow("board without extended version") << QStringList{"s:1.2", "e:"} << "1.2";
        // A short version that does not begin the stored extended one replaces it until a new
        // extended version comes.
        QTest::newRow("new application with shorter versions")
            << QStringList{"s:1.2.3", "e:1.2.3-build.17", "s:1.4", "e:1.4-b2"} << "1.4-b2";
        // Here the old extended "1.2-x" is not reported after "1.3" arrives and the extended reply
        // is empty.
        QTest::newRow("new application without extended version")
            << QStringList{"s:1.2", "e:1.2-x", "s:1.3", "e:", "s:1.3"} << "1.3";
    }
    void applicationVersion()
    {
        QFETCH(QStringList, replies);
        QFETCH(QString, expected);
        Rig rig;
        for (const QString &reply : replies) {
            // The "s:" prefix picks the short setter, anything else the extended one; mid(2)
            // strips the two-character prefix.
            if (reply.startsWith("s:"))
                rig.board->setVersionApp(true, reply.mid(2));
            else
                rig.board->setExtendedVersionApp(true, reply.mid(2));
        }
        QCOMPARE(rig.board->versionApp(), expected);
    }

    void wifiAddress_data()
    {
        QTest::addColumn<QList<C::WifiIP>>("records");
        QTest::addColumn<int>("response");
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("available");
        QTest::addColumn<int>("changes");
        // Four address bytes with the full-address flag off: read as IPv4, giving 127.0.0.2.
        const C::WifiIP v4 = wifiIP(QByteArray::fromHex("7f000002"), false, false);
        // With its first four bytes zero this record is reported as no address, even though it is
        // a full IPv6 address.
        const C::WifiIP v6 = wifiIP(QByteArray::fromHex("00000000000000000000000000000001"), true, true);
        const C::WifiIP v6Mapped = wifiIP(QByteArray::fromHex("fe800000000000000000000000000007"), true, true);
        C::WifiIP v4Tail = v4;
        v4Tail.bytes[C::WifiIP::Address + 8] = 0x55; // beyond the 4 bytes that count
        // Coming after a valid address, this record clears it: the address-lost row expects two
        // change signals.
        const C::WifiIP zero = wifiIP(QByteArray(16, '\0'), false, false);
        QTest::newRow("IPv4") << QList<C::WifiIP>{v4} << int(C::Success) << "127.0.0.2" << true << 1;
        QTest::newRow("IPv6 in full") << QList<C::WifiIP>{v6Mapped} << int(C::Success) << "fe80::7" << true << 1;
        QTest::newRow("IPv6 whose first four bytes are zero")
            << QList<C::WifiIP>{v6} << int(C::Success) << "" << false << 1;
        // The same address twice emits one change: the signal follows the text, not the number of
        // replies.
        QTest::newRow("same address twice") << QList<C::WifiIP>{v4, v4} << int(C::Success) << "127.0.0.2" << true << 1;
        QTest::newRow("IPv4 ignores the rest of the slot")
            << QList<C::WifiIP>{v4, v4Tail} << int(C::Success) << "127.0.0.2" << true << 1;
        QTest::newRow("address lost") << QList<C::WifiIP>{v4, zero} << int(C::Success) << "" << false << 2;
        // NoData and Error replies leave the empty default and emit nothing.
        QTest::newRow("no data") << QList<C::WifiIP>{v4} << int(C::NoData) << "" << false << 0;
        QTest::newRow("error reply") << QList<C::WifiIP>{v4} << int(C::Error) << "" << false << 0;
    }
    void wifiAddress()
    {
        QFETCH(QList<C::WifiIP>, records);
        QFETCH(int, response);
        QFETCH(QString, address);
        QFETCH(bool, available);
        QFETCH(int, changes);
        Rig rig;
        QSignalSpy changed(rig.board, &Zelto::IpChanged);
        // Every record in a row is passed with the same response code.
        for (const C::WifiIP &record : records)
            rig.board->setCurrentIP(C::ResponseCode(response), record);
        QCOMPARE(rig.board->ipAddress(), address);
        QCOMPARE(rig.board->property("ipAvailableProp").toBool(), available);
        QCOMPARE(changed.count(), changes);
    }

    void signalStrengthAndName()
    {
        Rig rig;
        C::WifiAPInfo info;
        // 0xC8 read as a signed byte is 200 - 256 = -56, the value expected below.
        info.bytes[C::WifiAPInfo::Rssi] = 0xC8;
        QSignalSpy rssi(rig.board, &Zelto::RssiChanged);
        rig.board->apInfoReceived(C::Success, info);
        QCOMPARE(rig.board->rssi(), -56);
        info.bytes[C::WifiAPInfo::Rssi] = 0x10;
        // An Error reply keeps the last strength, so exactly one RssiChanged is seen.
        rig.board->apInfoReceived(C::Error, info);
        QCOMPARE(rig.board->rssi(), -56);
        QCOMPARE(rssi.count(), 1);

        C::WifiSettings settings;
        const QByteArray name = "Bench board";
        // The name starts at byte 0 of the settings block and ends at the first zero byte left
        // after it.
        std::copy(name.begin(), name.end(), settings.bytes.begin());
        QSignalSpy named(rig.board, &OstDevice::NameChanged);
        rig.board->wifiSettingsReceived(C::Success, settings);
        // The same name twice emits NameChanged once.
        rig.board->wifiSettingsReceived(C::Success, settings);
        QCOMPARE(rig.board->name(), QString("Bench board"));
        QCOMPARE(named.count(), 1);

        // A name that fills its 32 bytes has no terminating zero.
        std::fill(settings.bytes.begin(), settings.bytes.begin() + 32, 'n');
        rig.board->wifiSettingsReceived(C::Success, settings);
        // All 32 bytes are taken as the name when no zero ends it.
        QCOMPARE(rig.board->name(), QString(32, 'n'));
        // A NoData reply keeps the name already held.
        rig.board->wifiSettingsReceived(C::NoData, C::WifiSettings());
        QCOMPARE(rig.board->name(), QString(32, 'n'));
    }

    void bootStateBecomesOneNotification_data()
    {
        QTest::addColumn<int>("response");
        QTest::addColumn<int>("state");
        QTest::addColumn<QStringList>("flags"); // the properties that are true
        QTest::addColumn<QString>("message");   // empty: no notification
        const QString fallback = "Zelto has started in fallback mode. This mode is only activated when an "
                                 "unrecoverable crash has occurred. The fallback mode can be used to recover the "
                                 "latest firmware. All other functionalities are disabled.";
        const QString crashLoop = "Zelto has disabled the running of the model due to a crash loop. Try uploading a "
                                  "new model.";
        const QString rollback = "The Zelto has been rolled back to the previously installed firmware due to "
                                 "malfunctioning firmware. Retry updating the firmware again.";
        // Running the firmware alone sets one flag and raises no notification.
        QTest::newRow("running its firmware") << int(C::Success) << 0x04 << QStringList{"isInFirmware"} << "";
        QTest::newRow("fallback") << int(C::Success) << 0x20 << QStringList{"isInFallback"} << fallback;
        QTest::newRow("crash loop") << int(C::Success) << 0x84 << QStringList{"isInFirmware", "isInCrashLoop"}
                                    << crashLoop;
        // With both fallback and crash loop set, one notification is raised and it carries the
        // fallback text.
        QTest::newRow("fallback before crash loop")
            << int(C::Success) << 0xA0 << QStringList{"isInFallback", "isInCrashLoop"} << fallback;
        QTest::newRow("in rollback") << int(C::Success) << 0x08 << QStringList{"isInRollback"} << rollback;
        QTest::newRow("rolled back") << int(C::Success) << 0x14 << QStringList{"isInFirmware", "hasRolledBack"}
                                     << rollback;
        // A NoData reply sets no flag and raises nothing even though its state byte is a fallback
        // value.
        QTest::newRow("no data") << int(C::NoData) << 0x20 << QStringList() << "";
    }
    void bootStateBecomesOneNotification()
    {
        QFETCH(int, response);
        QFETCH(int, state);
        QFETCH(QStringList, flags);
        QFETCH(QString, message);
        Rig rig;
        C::ImageDetails details;
        // The whole boot state is byte 0 of the image details.
        details.bytes[0] = uint8_t(state);
        rig.board->setImageDetails(C::ResponseCode(response), details);
        // All five properties are checked in every row, so a flag set that the row does not list
        // fails the test.
        for (const char *flag : {"isInFirmware", "isInRollback", "hasRolledBack", "isInFallback", "isInCrashLoop"})
            QCOMPARE(rig.board->property(flag).toBool(), flags.contains(flag));
        QCOMPARE(notifications().size(), message.isEmpty() ? 0 : 1);
        if (!message.isEmpty()) {
            AbstractNotification *notification = notifications().at(0);
            QCOMPARE(notification->getTitle(), QString("Zelto boot error"));
            QCOMPARE(notification->getMessage(), message);
            QCOMPARE(notification->getLevel(), halvora::ErrorLevel::Error);
            QCOMPARE(notification->getSource(), AbstractNotification::Device);
            // The notification names its board by serial number.
            QCOMPARE(notification->getOrigin(), rig.board->serialNumber());
        }
    }

    void boardClockIsSetWhenItDrifts_data()
    {
        QTest::addColumn<int>("response");
        // A positive offset puts the board ahead of the host clock; zero sends a default TimeDate,
        // as if the clock had never been set.
        QTest::addColumn<int>("offset"); // seconds the board is ahead; 0: no date at all
        QTest::addColumn<bool>("set");
        // Four seconds either way is tolerated, while six and seven are corrected.
        QTest::newRow("4 s behind") << int(C::Success) << -4 << false;
        QTest::newRow("4 s ahead") << int(C::Success) << 4 << false;
        QTest::newRow("6 s behind") << int(C::Success) << -6 << true;
        QTest::newRow("7 s ahead") << int(C::Success) << 7 << true;
        QTest::newRow("an hour off") << int(C::Success) << 3600 << true;
        QTest::newRow("clock never set") << int(C::Success) << 0 << true;
        // An Error reply is ignored even though its date is empty.
        QTest::newRow("error reply without a date") << int(C::Error) << 0 << false;
    }
    void boardClockIsSetWhenItDrifts()
    {
        QFETCH(int, response);
        QFETCH(int, offset);
        QFETCH(bool, set);
        Rig rig;
        // The board's date is taken from the host clock plus the offset at the moment the reply is
        // built.
        const C::TimeDate board = offset ? timeDate(QDateTime::currentDateTime().addSecs(offset)) : C::TimeDate();
        // Setting the clock logs a debug line, which is declared so it does not fail the test.
        if (set)
            QTest::ignoreMessage(QtDebugMsg, "Time updated on device side.");
        rig.board->dateTimeReceived(C::ResponseCode(response), board);
        const QList<Request> requests = rig.takeRequests();
        QCOMPARE(requests.size(), set ? 1 : 0);
        if (!set)
            return;
        QCOMPARE(requests[0].command, uint16_t(C::SetDate));
        // Parses the SetDate payload back into a TimeDate to compare it with the host clock.
        const C::TimeDate sent = C::TimeDate::read(requests[0].payload);
        const QDateTime now = QDateTime::currentDateTime();
        const QDateTime sentTime(QDate(sent.year, sent.month, sent.day), QTime(sent.hours, sent.minutes, sent.seconds));
        // Two seconds of slack cover the time between the board object reading the clock and this
        // check.
        QVERIFY(qAbs(sentTime.secsTo(now)) <= 2);
        // The week day follows Qt's numbering, Monday 1 to Sunday 7, and the year day counts from
        // 1.
        QCOMPARE(sent.weekDay, sentTime.date().dayOfWeek());
        QCOMPARE(sent.yearDay, sentTime.date().dayOfYear());
        QCOMPARE(sent.reserved, 0);
    }

    void boardMessagesBecomeNotifications_data()
    {
        QTest::addColumn<bool>("kernel");
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("expectedLevel"); // 0: dropped
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        // The levels a notification must carry, as integers so rows can use 0 for a dropped
        // message.
        const int warning = int(halvora::ErrorLevel::Warning), error = int(halvora::ErrorLevel::Error),
                  critical = int(halvora::ErrorLevel::CriticalError);
        // Board level 4 becomes Error, 3 Warning and 5 CriticalError, and the stamp in brackets
        // plus one space is removed from the message.
        QTest::newRow("application error")
            << false << 4 << "[12.345] Motor stalled" << error << "Error received from Zelto"
            << "Motor stalled";
        QTest::newRow("application warning")
            << false << 3 << "[0.5] Low battery" << warning << "Warning received from Zelto"
            << "Low battery";
        QTest::newRow("application critical")
            << false << 5 << "[1] Out of memory" << critical << "Critical error received from Zelto"
            << "Out of memory";
        // An application message at level 2 raises nothing; for kernel messages level 3 is dropped
        // too.
        QTest::newRow("application info dropped") << false << 2 << "[1] Started" << 0 << ""
                                                  << "";
        QTest::newRow("kernel warning dropped") << true << 3 << "[1] Slow flash" << 0 << ""
                                                << "";
        QTest::newRow("kernel error") << true << 4 << "[2.0] Bus fault" << error << "Error received from Zelto"
                                      << "Bus fault";
        QTest::newRow("kernel critical") << true << 5 << "[2.0] Hard fault" << critical
                                         << "Critical error received from Zelto"
                                         << "Hard fault";
        QTest::newRow("without a time stamp the text is kept")
            << false << 4 << "Motor stalled" << error << "Error received from Zelto"
            << "Motor stalled";
        // Only the first "]" ends the stamp and only one following space is removed, so the second
        // space and "[x]" stay.
        QTest::newRow("only the first bracket ends the stamp")
            << false << 4 << "[3]  Limit [x] reached" << error << "Error received from Zelto"
            << " Limit [x] reached";
    }
    void boardMessagesBecomeNotifications()
    {
        QFETCH(bool, kernel);
        QFETCH(int, level);
        QFETCH(QString, text);
        QFETCH(int, expectedLevel);
        QFETCH(QString, title);
        QFETCH(QString, message);
        Rig rig;
        // The error channel must be open before a message can be read from it.
        rig.board->handleErrorChannelServiceOpenedClosed(C::Success, true);
        QSignalSpy passedOn(rig.board, &Zelto::messageReceived);
        rig.boardMessage(kernel, uint8_t(level), text);
        // Awaited because the message may reach the board's signal through the event loop.
        QTRY_COMPARE(passedOn.count(), 1);
        // messageReceived carries the raw text, stamp included, also for messages that raise no
        // notification.
        QCOMPARE(passedOn[0][1].toString(), text);
        QCOMPARE(notifications().size(), expectedLevel ? 1 : 0);
        if (!expectedLevel)
            return;
        AbstractNotification *notification = notifications().at(0);
        // Compared as integers against the level the row expects.
        QCOMPARE(int(notification->getLevel()), expectedLevel);
        QCOMPARE(notification->getTitle(), title);
        QCOMPARE(notification->getMessage(), message);
        QCOMPARE(notification->getSource(), AbstractNotification::Device);
        QCOMPARE(notification->getOrigin(), rig.board->serialNumber());
    }

    void errorChannelAsksForItsLevel()
    {
        Rig rig;
        rig.board->handleErrorChannelServiceOpenedClosed(C::Success, true);
        QVERIFY(rig.board->errorChannel());
        // Channel 6 is the channel boardMessage sends on.
        QCOMPARE(rig.board->errorChannel()->channel(), DatalinkChannelId(6));
    }

    void servicesFollowTheBoardsAnswers_data()
    {
        QTest::addColumn<QString>("service");
        QTest::newRow("update") << "update";
        QTest::newRow("file") << "file";
        QTest::newRow("error channel") << "error";
        QTest::newRow("monitoring") << "monitoring";
    }
    void servicesFollowTheBoardsAnswers()
    {
        QFETCH(QString, service);
        Rig rig;
        Zelto *board = rig.board;
        // Each row binds the reply handler, the accessor and an old-style signal string, so one
        // body and one spy serve four services whose signals carry different pointer types.
        std::function<void(C::ResponseCode, bool)> answer;
        std::function<QObject *()> current;
        const char *signal = nullptr;
        if (service == "update") {
            answer = [board](C::ResponseCode r, bool o) { board->handleUpdateServiceOpenedClosed(r, o); };
            current = [board] { return board->updateService(); };
            signal = SIGNAL(UpdateServiceOpenedClosed(SoftwareUpdate *));
        } else if (service == "file") {
            answer = [board](C::ResponseCode r, bool o) { board->handleFileControlOpenedClosed(r, o); };
            current = [board] { return board->fileControl(); };
            signal = SIGNAL(FileControlOpenedClosed(FileControlChannel *));
        } else if (service == "error") {
            answer = [board](C::ResponseCode r, bool o) { board->handleErrorChannelServiceOpenedClosed(r, o); };
            current = [board] { return board->errorChannel(); };
            signal = SIGNAL(ErrorChannelOpenedClosed(ErrorChannel *));
        } else {
            answer = [board](C::ResponseCode r, bool o) { board->handleMonitoringServiceOpenedClosed(r, o); };
            current = [board] { return board->externalMonitor(); };
            signal = SIGNAL(MonitoringOpenedClosed(AbstractExternalMonitor *));
        }
        QSignalSpy announced(board, signal);
        // The pointer as it was sent; the service it names may be gone by now.
        auto announcedService = [&announced](int i) {
            // Reads the pointer straight from the variant's storage, which works for any of the
            // four pointer types without knowing which one the row uses.
            return *static_cast<void *const *>(announced[i][0].constData());
        };

        // A NoData reply opens nothing but is still announced, with a null pointer.
        answer(C::NoData, true);
        QCOMPARE(current(), nullptr);
        // A Success open creates the service, parented to the board.
        answer(C::Success, true);
        QPointer<QObject> opened = current();
        QVERIFY(opened);
        QCOMPARE(opened->parent(), board);
        // A second open keeps the same object and announces it again.
        answer(C::Success, true);
        QCOMPARE(current(), opened.data());
        // An Error close changes nothing but is announced as well.
        answer(C::Error, false);
        QCOMPARE(current(), opened.data());
        // A Success close nulls the accessor; the object itself is awaited below.
        answer(C::Success, false);
        QCOMPARE(current(), nullptr);
        QTRY_VERIFY(!opened);

        // Five answers, five announcements: null, the service three times, then null.
        QCOMPARE(announced.count(), 5);
        QCOMPARE(announcedService(0), nullptr);
        for (int i : {1, 2, 3})
            QCOMPARE(announcedService(i), announcedService(1));
        QVERIFY(announcedService(1));
        QCOMPARE(announcedService(4), nullptr);
    }

    void monitorIsStartedOnEveryOpeningAndFollowsTheBuild()
    {
        Rig rig;
        QSignalSpy running(rig.board, &Zelto::monitoringServiceRunningChanged);
        // Opening twice makes one monitor but starts it on each opening.
        rig.board->handleMonitoringServiceOpenedClosed(C::Success, true);
        rig.board->handleMonitoringServiceOpenedClosed(C::Success, true);
        QCOMPARE(rig.monitors.size(), 1);
        QCOMPARE(rig.monitors[0]->starts, 2);
        QVERIFY(rig.board->monitoringServiceRunning());
        // The externalMonitor property exposes the same object as the factory made.
        QCOMPARE(rig.board->property("externalMonitor").value<AbstractExternalMonitor *>(), rig.monitors[0].data());

        rig.board->currentBuildIDReceived(C::Success, "build-9");
        // A NoData reply is not passed to the monitor, so its list holds only "build-9".
        rig.board->currentBuildIDReceived(C::NoData, QByteArray());
        QCOMPARE(rig.monitors[0]->buildIDs, QList<QByteArray>{"build-9"});
        // The pointer the monitor got when it was made reads the board's current build ID.
        QCOMPARE(*rig.monitors[0]->buildIDSeen, QByteArray("build-9"));

        // A refusal leaves the running flag as it was, whatever flag it carries.
        rig.board->handleMonitoringServiceOpenedClosed(C::Error, false);
        QVERIFY(rig.board->monitoringServiceRunning());
        QVERIFY(rig.board->externalMonitor());
        rig.board->handleMonitoringServiceOpenedClosed(C::Success, false);
        QVERIFY(!rig.board->monitoringServiceRunning());
        rig.board->handleMonitoringServiceOpenedClosed(C::Error, true);
        QVERIFY(!rig.board->monitoringServiceRunning());
        // Five emissions for five answers even though the running flag changes only twice.
        QCOMPARE(running.count(), 5);
    }

    void chosenFirmwareWaitsForTheUpdateService_data()
    {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<int>("response");
        QTest::addColumn<bool>("isOpen");
        QTest::addColumn<bool>("requested");
        QTest::addColumn<bool>("started");
        QTest::addColumn<bool>("warned");
        // Opened: the upload starts with no warning.
        QTest::newRow("service opens") << true << int(C::Success) << true << true << true << false;
        // Refused or without an update service: the request was sent, nothing starts, one warning
        // names the file.
        QTest::newRow("board refuses") << true << int(C::Error) << false << true << false << true;
        QTest::newRow("board has no update service") << true << int(C::NoData) << false << true << false << true;
        // Not connected: only a log warning, no request and no notification.
        QTest::newRow("board not connected") << false << int(C::Success) << true << false << false << false;
    }
    void chosenFirmwareWaitsForTheUpdateService()
    {
        QFETCH(bool, connected);
        QFETCH(int, response);
        QFETCH(bool, isOpen);
        QFETCH(bool, requested);
        QFETCH(bool, started);
        QFETCH(bool, warned);
        QTemporaryDir folder;
        // A 3000-byte file in a temporary folder.
        const QString firmware = folder.filePath("zelto-2.5.0.fwb");
        QFile file(firmware);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(3000, '\x42'));
        file.close();

        Rig rig;
        if (connected)
            rig.setConnected(true);
        // Flushes the queries deferred after connecting, so the take that follows leaves only
        // later writes.
        QCoreApplication::processEvents();
        rig.takeRequests();
        if (!connected)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("not connected"));
        rig.board->tempUploadFirmware(QUrl::fromLocalFile(firmware));
        // The file sent is named on screen.
        QCOMPARE(notifications().size(), connected ? 1 : 0);
        if (connected) {
            QCOMPARE(notifications().at(0)->getTitle(), QString("Firmware upload"));
            QVERIFY2(notifications().at(0)->getMessage().contains(firmware),
                     qPrintable(notifications().at(0)->getMessage()));
            // Clears the announcement so the warning count below starts from zero.
            ErrorHandler::instance()->clearNotifications();
        }
        const QList<Request> requests = rig.takeRequests();
        QCOMPARE(requests.size(), requested ? 1 : 0);
        if (requested) {
            // Choosing the file asks the board to open the update service, with payload 1 meaning
            // open.
            QCOMPARE(requests[0].command, uint16_t(C::OpenCloseUpdateService));
            QCOMPARE(requests[0].payload, QByteArray(1, '\1'));
        }

        rig.board->handleUpdateServiceOpenedClosed(C::ResponseCode(response), isOpen);
        // The pending file is cleared after any answer, started or not.
        QVERIFY(rig.board->pendingFirmwareFile().isEmpty());
        if (started) {
            QVERIFY(rig.board->updateService());
            // A started upload runs the BoardFirmware command.
            QCOMPARE(rig.board->updateService()->command(), SoftwareUpdate::BoardFirmware);
        }
        QCOMPARE(notifications().size(), warned ? 1 : 0);
        if (warned) {
            QCOMPARE(notifications().at(0)->getTitle(), QString("Firmware upload not started"));
            // Named whole, as the card that took it named it.
            QVERIFY2(notifications().at(0)->getMessage().contains(firmware),
                     qPrintable(notifications().at(0)->getMessage()));
        }

        // A later opening, by anyone, uploads nothing.
        rig.board->handleUpdateServiceOpenedClosed(C::Success, false);
        rig.board->handleUpdateServiceOpenedClosed(C::Success, true);
        // The pending file was used once, so a later opening runs NoUpdate.
        QCOMPARE(rig.board->updateService()->command(), SoftwareUpdate::NoUpdate);
    }

    // A firmware file that cannot be read is refused where the user sees it, and the
    // board is asked for nothing.
    void unreadableFirmwareIsRefusedOnScreen_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        // The expected reason is one that tempUploadFirmware writes into the notification.
        QTest::newRow("named pipe") << "pipe"
                                    << "is a named pipe, not a file.";
        QTest::newRow("folder") << "folder"
                                << "is a folder, not a file.";
        // For "missing" nothing is created at the path.
        QTest::newRow("missing") << "missing"
                                 << "cannot be read";
    }
    void unreadableFirmwareIsRefusedOnScreen()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QTemporaryDir folder;
        const QString firmware = folder.filePath("custom.fwb");
        // mkfifo makes a named pipe, a path that exists but is not a regular file.
        if (kind == QLatin1String("pipe"))
            QVERIFY(::mkfifo(QFile::encodeName(firmware).constData(), 0600) == 0);
        else if (kind == QLatin1String("folder"))
            QVERIFY(QDir(folder.path()).mkdir("custom.fwb"));

        Rig rig;
        rig.setConnected(true);
        QCoreApplication::processEvents();
        rig.takeRequests();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("The firmware file is not uploaded"));
        rig.board->tempUploadFirmware(QUrl::fromLocalFile(firmware));
        // The refusal comes before the board is asked to open its update service.
        QCOMPARE(rig.takeRequests().size(), 0);
        QVERIFY(rig.board->pendingFirmwareFile().isEmpty());
        QCOMPARE(notifications().size(), 1);
        QCOMPARE(notifications().at(0)->getTitle(), QString("Firmware upload not started"));
        QVERIFY2(notifications().at(0)->getMessage().contains(firmware),
                 qPrintable(notifications().at(0)->getMessage()));
        QVERIFY2(notifications().at(0)->getMessage().contains(reason), qPrintable(notifications().at(0)->getMessage()));
    }

    // A file named by a relative path is not read in the folder the program was started
    // in: the user never saw that folder.
    void firmwareNamedByARelativePathIsRefused_data()
    {
        QTest::addColumn<QUrl>("named");
        QTest::newRow("file: URL") << QUrl("file:custom.fwb");
        QTest::newRow("a bare name") << QUrl("custom.fwb");
        QTest::newRow("a sub-folder's file") << QUrl("fw/../custom.fwb");
    }
    // The file exists in the folder made current, so every relative name in the rows could be read
    // there; the refusal rests on the path being relative, not on a missing file.
    void firmwareNamedByARelativePathIsRefused()
    {
        QFETCH(QUrl, named);
        QTemporaryDir workingFolder;
        QFile firmware(workingFolder.filePath("custom.fwb"));
        QVERIFY(firmware.open(QIODevice::WriteOnly));
        firmware.write(QByteArray(2048, '\x42'));
        firmware.close();
        // The fw folder makes "fw/../custom.fwb" resolve to the same existing file.
        QVERIFY(QDir(workingFolder.path()).mkdir("fw"));
        const QString startedIn = QDir::currentPath();
        QVERIFY(QDir::setCurrent(workingFolder.path()));
        // Restores the starting folder when the function exits, including an early return from a
        // failed check.
        const auto back = qScopeGuard([&startedIn] { QDir::setCurrent(startedIn); });

        Rig rig;
        rig.setConnected(true);
        QCoreApplication::processEvents();
        rig.takeRequests();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("The firmware file is not uploaded.*relative path"));
        rig.board->tempUploadFirmware(named);
        QCOMPARE(rig.takeRequests().size(), 0);
        QVERIFY(rig.board->pendingFirmwareFile().isEmpty());
        QCOMPARE(notifications().size(), 1);
        QCOMPARE(notifications().at(0)->getTitle(), QString("Firmware upload not started"));
        QVERIFY2(notifications().at(0)->getMessage().contains("relative path"),
                 qPrintable(notifications().at(0)->getMessage()));
    }

    // A firmware file chosen while a model upload holds the board's update service is
    // refused, and only refused: no notice says that it goes to the board.
    void firmwareRefusedWhileTheServiceIsTakenIsNeverAnnounced()
    {
        QTemporaryDir folder;
        QFile firmware(folder.filePath("zelto.fwb"));
        QVERIFY(firmware.open(QIODevice::WriteOnly));
        firmware.write(QByteArray(64, '\x42'));
        firmware.close();
        Rig rig;
        rig.setConnected(true);
        QCoreApplication::processEvents();
        rig.takeRequests();
        QObject modelUpload;
        // The claim is held for a model upload for as long as this QObject lives.
        QVERIFY(rig.board->updateServiceClaim()->claim(&modelUpload, UpdateServiceClaim::ModelUpload));

        rig.board->tempUploadFirmware(QUrl::fromLocalFile(firmware.fileName()));
        QStringList titles;
        for (const AbstractNotification *notification : notifications())
            titles << notification->getTitle();
        // The refusal is the only notification, so no "Firmware upload" notice was raised first.
        QCOMPARE(titles, QStringList{"Firmware upload not started"});
        QVERIFY2(notifications().at(0)->getMessage().contains("A model upload to the board is under way."),
                 qPrintable(notifications().at(0)->getMessage()));
        // Nothing was written, not even the request to open the update service.
        QCOMPARE(rig.takeRequests().size(), 0);
        QVERIFY(rig.board->pendingFirmwareFile().isEmpty());
    }

    void firmwareChosenBeforeADisconnectIsForgotten()
    {
        QTemporaryDir folder;
        QFile firmware(folder.filePath("zelto.fwb"));
        QVERIFY(firmware.open(QIODevice::WriteOnly));
        firmware.write(QByteArray(64, '\x42'));
        firmware.close();
        Rig rig;
        rig.setConnected(true);
        // Chosen while connected and before any answer from the board, so the file is kept as
        // pending.
        rig.board->tempUploadFirmware(QUrl::fromLocalFile(firmware.fileName()));
        QVERIFY(!rig.board->pendingFirmwareFile().isEmpty());
        rig.setConnected(false);
        // The disconnect report clears it; a later opening cannot upload it.
        QVERIFY(rig.board->pendingFirmwareFile().isEmpty());
    }

    void bridgeFollowsTheBoardsExternalModeAndFreesItsPort()
    {
        Rig rig;
        rig.setConnected(true);
        // A Success report that external mode is open starts the bridge.
        rig.board->extModStateReceived(C::Success, true);
        QVERIFY(rig.board->externalMode()->isStarted());
        const int port = rig.board->externalMode()->serverPort();
        // The Rig set the port to 0, so the system picked a free port and serverPort() reports it.
        QVERIFY(port > 0);
        // An Error reply is ignored and leaves the bridge running.
        rig.board->extModStateReceived(C::Error, false);
        QVERIFY(rig.board->externalMode()->isStarted());

        rig.setConnected(false);
        QVERIFY(!rig.board->externalMode()->isStarted());
        QTcpServer next;
        // Binding the same port again succeeds only if the bridge has released it.
        QVERIFY(next.listen(QHostAddress::LocalHost, quint16(port)));
    }

    // The board reports external mode open at every poll; a port that stays taken is
    // said once, on screen and in the log, with what holds it, and said again only
    // after a start that listened.
    void bridgeThatCannotListenIsSaidOnceWithWhatHoldsThePort()
    {
        // Holds a system-chosen port, which the board is then built to use.
        auto holder = std::make_unique<QTcpServer>();
        QVERIFY(holder->listen(QHostAddress::LocalHost, 0));
        const int port = holder->serverPort();
        ZeltoOptions options;
        options.externalModePort = port;
        Rig rig(options);
        // Records log lines of the Device.Zelto category to count the bridge's warnings.
        LogCapture log("Device.Zelto");
        rig.setConnected(true);
        // Five failing starts give one notification and one log line.
        for (int poll = 0; poll < 5; ++poll)
            rig.board->extModStateReceived(C::Success, true);
        QVERIFY(!rig.board->externalMode()->isStarted());
        QCOMPARE(notifications().size(), 1);
        AbstractNotification *said = notifications().at(0);
        QCOMPARE(said->getTitle(), QString("External-mode bridge not started"));
        // The holder is in this same process, so the message names this user and this process id.
        QVERIFY2(said->getMessage().contains(QStringLiteral("port %1").arg(port))
                     && said->getMessage().contains(
                         QStringLiteral("this user, process %1").arg(QCoreApplication::applicationPid())),
                 qPrintable(said->getMessage()));
        QCOMPARE(log.countStartingWith(QStringLiteral("The external-mode bridge cannot listen on port %1").arg(port)),
                 1);
        // A notification raised again would update its fired time, which this spy would see.
        QSignalSpy saidAgain(said, &AbstractNotification::firedTimeChanged);

        // Freeing the port lets the next report start the bridge.
        holder.reset();
        rig.board->extModStateReceived(C::Success, true);
        QVERIFY(rig.board->externalMode()->isStarted());
        // The board reports external mode closed; nothing is said again.
        rig.board->extModStateReceived(C::Success, false);
        QCOMPARE(saidAgain.size(), 0);

        // Taken again: said again, once.
        holder = std::make_unique<QTcpServer>();
        QVERIFY(holder->listen(QHostAddress::LocalHost, quint16(port)));
        // Three failing polls after a successful start log one more line, two in total.
        for (int poll = 0; poll < 3; ++poll)
            rig.board->extModStateReceived(C::Success, true);
        QCOMPARE(log.countStartingWith(QStringLiteral("The external-mode bridge cannot listen on port %1").arg(port)),
                 2);
    }

    // Both boards are built for the same port: the one whose bridge started first keeps
    // it, the other is told which board holds it, and gets it once that board is gone.
    void twoBoardsInOneProgramShareNoBridgePort()
    {
        int port = 0;
        {
            // Finds a free port and frees it again when the probe goes out of scope, so both
            // boards can be built for it.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            port = probe.serverPort();
        }
        ZeltoOptions options;
        options.externalModePort = port;
        // Held by pointer so the first board can be destroyed in the middle of the test.
        auto first = std::make_unique<Rig>(options);
        first->board->setSerialNumber("ZL-0001");
        Rig second(options);
        second.board->setSerialNumber("ZL-0002");
        first->setConnected(true);
        second.setConnected(true);
        first->board->extModStateReceived(C::Success, true);
        QCOMPARE(first->board->externalMode()->serverPort(), port);
        QVERIFY(first->board->externalMode()->isStarted());
        // Clears what the first board raised, so only the second board's notices are counted.
        ErrorHandler::instance()->clearNotifications();

        // Three polls give one notification from the second board, naming the first as holder of
        // the port.
        for (int poll = 0; poll < 3; ++poll)
            second.board->extModStateReceived(C::Success, true);
        QVERIFY(!second.board->externalMode()->isStarted());
        QCOMPARE(notifications().size(), 1);
        QCOMPARE(notifications().at(0)->getOrigin(), QString("ZL-0002"));
        QVERIFY2(notifications().at(0)->getMessage().contains("ZL-0001"),
                 qPrintable(notifications().at(0)->getMessage()));

        // Destroying the first board frees the port; the next report lets the second one take it.
        first.reset();
        second.board->extModStateReceived(C::Success, true);
        QVERIFY(second.board->externalMode()->isStarted());
        QCOMPARE(second.board->externalMode()->serverPort(), port);
    }

    void destroyedBoardFreesItsBridgePort()
    {
        Rig rig;
        rig.setConnected(true);
        rig.board->extModStateReceived(C::Success, true);
        const int port = rig.board->externalMode()->serverPort();
        QSignalSpy connected(rig.board, &Zelto::IsConnectedSignal);
        rig.takeRequests();
        QByteArray lastWrite;
        // Keeps each message written from here on, so after the deletion it holds the last write.
        connect(rig.board->getControlChannel(), &AbstractService::write, this,
                [&lastWrite](DatalinkChannelId, bool, QByteArray message) { lastWrite = message; });
        // Deleting the board reports the link as down and writes DisconnectDevice as its last
        // request.
        delete rig.board;
        QCOMPARE(connected.count(), 1);
        QCOMPARE(connected[0][1].toBool(), false);
        QCOMPARE(qFromLittleEndian<quint16>(lastWrite.constData() + C::Header::Command), uint16_t(C::DisconnectDevice));
        QTcpServer next;
        // Binding the port again shows the deleted board released it.
        QVERIFY(next.listen(QHostAddress::LocalHost, quint16(port)));
    }

    void userRequests_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("command");
        QTest::addColumn<QByteArray>("payload");
        // Stopped and Unknown both ask for a start, payload 0; Running asks for a stop, payload 1.
        QTest::newRow("start the application")
            << "toggle" << int(C::Stopped) << int(C::StartStopApp) << QByteArray(1, '\0');
        QTest::newRow("start an unknown application")
            << "toggle" << int(C::Unknown) << int(C::StartStopApp) << QByteArray(1, '\0');
        QTest::newRow("stop the application")
            << "toggle" << int(C::Running) << int(C::StartStopApp) << QByteArray(1, '\1');
        // A status of 0 means no application state is set before the action.
        QTest::newRow("mount the storage") << "mount" << 0 << int(C::MscInsert) << QByteArray();
        QTest::newRow("eject the storage") << "eject" << 0 << int(C::MscEject) << QByteArray();
        // Asking to monitor sends the open request with payload 1.
        QTest::newRow("start monitoring")
            << "monitor" << 0 << int(C::OpenCloseMonitoringService) << QByteArray(1, '\1');
        QTest::newRow("serial downloader") << "downloader" << 0 << int(C::GoToSerialDownloaderMode) << QByteArray();
        QTest::newRow("disconnect") << "disconnect" << 0 << int(C::DisconnectDevice) << QByteArray();
    }
    void userRequests()
    {
        QFETCH(QString, action);
        QFETCH(int, status);
        QFETCH(int, command);
        QFETCH(QByteArray, payload);
        Rig rig;
        // Rows with status 0 send no application state, which leaves the board at its default.
        if (status)
            rig.board->appStateReceived(C::Success, C::AppStatus(status));
        rig.takeRequests();
        // The actions are called by name through the meta-object system; the call here runs
        // directly, so the request is written before the take below.
        if (action == "toggle")
            QMetaObject::invokeMethod(rig.board, "toggleAppState");
        else if (action == "mount")
            QMetaObject::invokeMethod(rig.board, "setZeltoMscState", Q_ARG(bool, true));
        else if (action == "eject")
            QMetaObject::invokeMethod(rig.board, "setZeltoMscState", Q_ARG(bool, false));
        else if (action == "monitor")
            QMetaObject::invokeMethod(rig.board, "startMonitoring");
        else if (action == "downloader")
            QMetaObject::invokeMethod(rig.board, "restartToSerialDownloaderMode");
        else
            QMetaObject::invokeMethod(rig.board, "deleteZelto");
        const QList<Request> requests = rig.takeRequests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].command, uint16_t(command));
        QCOMPARE(requests[0].payload, payload);
        // Only a disconnect forbids reconnecting and marks the board as leaving.
        QCOMPARE(rig.board->isReconnectAllowed(), action != "disconnect");
        QCOMPARE(rig.board->isLeaving(), action == "disconnect");
    }

    // A board that keeps its link after the user disconnected it is let go once, after
    // the grace; asking again changes nothing.
    void disconnectedBoardKeepingItsLinkIsLetGo()
    {
        ZeltoOptions options;
        // A 100 ms grace keeps the wait short.
        options.leaveGrace = std::chrono::milliseconds(100);
        Rig rig(options);
        QSignalSpy removal(rig.board, &OstDevice::RequestDeleteSelf);
        QSignalSpy leaving(rig.board, &Zelto::LeavingChanged);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("kept its link after the disconnection"));
        QMetaObject::invokeMethod(rig.board, "deleteZelto");
        // Asked twice, LeavingChanged is emitted once.
        QMetaObject::invokeMethod(rig.board, "deleteZelto");
        QCOMPARE(leaving.count(), 1);
        // Removal is not asked for at once; the grace has to pass first.
        QVERIFY(removal.isEmpty());
        QTRY_COMPARE(removal.count(), 1);
        // 250 ms more, two and a half graces, bring no second removal request.
        QTest::qWait(250);
        QCOMPARE(removal.count(), 1);
    }

    void massStorageState()
    {
        Rig rig;
        QSignalSpy changed(rig.board, &Zelto::MscStatusChanged);
        // AlreadyMounted counts as mounted.
        rig.board->mscStatusReceived(C::Success, C::AlreadyMounted);
        QVERIFY(rig.board->getZeltoMscState());
        QTest::ignoreMessage(QtDebugMsg, "Error receiving msc state");
        // An Error reply keeps the mounted state and only logs.
        rig.board->mscStatusReceived(C::Error, C::NotMounted);
        QVERIFY(rig.board->getZeltoMscState());
        rig.board->mscStatusReceived(C::Success, C::NotAttached);
        QVERIFY(!rig.board->getZeltoMscState());
        // Two changes: mounted, then NotAttached.
        QCOMPARE(changed.count(), 2);
    }

    void deactivatingAllLinksAsksForRemoval()
    {
        Rig rig;
        QSignalSpy removal(rig.board, &OstDevice::RequestDeleteSelf);
        // Called through the meta-object system; the removal request comes before the call
        // returns.
        QMetaObject::invokeMethod(rig.board, "setActiveDatalinkNone");
        QCOMPARE(removal.count(), 1);
    }

    void wifiLinkIsAddedOnceAndOnlyForAnAddress()
    {
        ZeltoOptions settings;
        QTcpServer closed; // a port on which nothing listens once the server is gone
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        // Points the stream port at a port where nothing listens, so the link made below finds no
        // peer.
        settings.wifiLink.streamPort = closed.serverPort();
        closed.close();
        // Port 0 leaves the local datagram port to the system.
        settings.wifiLink.localDatagramPort = 0;
        Rig rig(settings);

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Not a board address"));
        // A host name is refused with a warning and adds no link.
        rig.board->wifiConnect("bench-board.local");
        QCOMPARE(rig.board->getDatalink(AbstractDataLink::WiFi), nullptr);

        // A literal address adds the Wi-Fi link.
        rig.board->wifiConnect("127.0.0.1");
        QPointer<AbstractDataLink> first = rig.board->getDatalink(AbstractDataLink::WiFi);
        QVERIFY(first);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("has a Wi-Fi link already"));
        // A second call for the same address keeps the first link.
        rig.board->wifiConnect("127.0.0.1");
        QCOMPARE(rig.board->getDatalink(AbstractDataLink::WiFi), first.data());
        // One datalink child in total, so the refused second call created no object.
        QCOMPARE(rig.board->findChildren<AbstractDataLink *>().size(), 1);
    }
};

HALVORA_TEST_MAIN(tst_Zelto)
#include "tst_Zelto.moc"
