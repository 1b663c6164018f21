// The board simulator as a program of its own: one board that answers the host on
// the link its transport carries, with switches for the ways a board can fail.

#include "BoardControlChannel.h"
#include "BoardErrorChannel.h"
#include "BoardExternalMode.h"
#include "BoardFileService.h"
#include "BoardMonitoringControl.h"
#include "BoardMonitoringData.h"
#include "MonitoringModelFile.h"
#include "BoardSettings.h"
#include "BoardSimulator.h"
#include "BoardUpdateService.h"
#include "StdioBoardTransport.h"
#include "WifiBoardTransport.h"
#include "WifiCommandLine.h"

#include <QCommandLineParser>
#include <QTimer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <cstdio>
#include <utility>

namespace {

bool parseCorruption(const QString &text, FrameCorruption *corruption)
{
    static const QHash<QString, FrameCorruption> names{
        {QStringLiteral("none"), FrameCorruption::None},
        {QStringLiteral("magic"), FrameCorruption::WrongMagic},
        {QStringLiteral("length"), FrameCorruption::OversizeLength},
        {QStringLiteral("checksum"), FrameCorruption::WrongChecksum},
        {QStringLiteral("truncate"), FrameCorruption::TruncatedMessage},
    };
    const auto it = names.constFind(text);
    if (it == names.cend())
        return false;
    *corruption = *it;
    return true;
}

bool parseNumber(const QString &text, long long low, long long high, long long *value)
{
    bool ok = false;
    *value = text.toLongLong(&ok, 0);
    return ok && *value >= low && *value <= high;
}

bool parseHex(const QString &text, qsizetype size, QByteArray *value)
{
    const QByteArray bytes = QByteArray::fromHex(text.toLatin1());
    if (bytes.size() != size || bytes.toHex() != text.toLatin1().toLower())
        return false;
    *value = bytes;
    return true;
}

// One reply per line, in hexadecimal digits; blank lines are skipped.
bool readScript(const QString &path, QList<QByteArray> *replies)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.isEmpty())
            continue;
        const QByteArray reply = QByteArray::fromHex(line);
        if (reply.toHex() != line.toLower())
            return false;
        replies->append(reply);
    }
    return true;
}

int fail(const QString &message)
{
    fprintf(stderr, "halvora-board-simulator: %s\n", qPrintable(message));
    return 2;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("halvora-board-simulator"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Plays a Zelto controller board on the packet link.\n"
        "With --transport stdio (the default) frames from the host are read from standard input and the board's "
        "frames written to standard output.\n"
        "With --transport wifi the board listens as a Wi-Fi board does: a TLS (or --plain TCP) stream and "
        "encrypted datagrams, by default on 127.0.0.2, ports 40000 and 40001. Once it listens it prints "
        "\"Listening on <address> stream <port> datagrams <port>\" on standard output."));
    parser.addHelpOption();
    const QCommandLineOption link(QStringLiteral("link"),
                                  QStringLiteral("The link the transport poses as: usb or wifi."),
                                  QStringLiteral("kind"), QStringLiteral("usb"));
    const QCommandLineOption serial(QStringLiteral("serial"), QStringLiteral("Serial number (at most 31 characters)."),
                                    QStringLiteral("text"), QStringLiteral("SIM0001"));
    const QCommandLineOption deviceType(QStringLiteral("device-type"), QStringLiteral("Device type (1 or 2)."),
                                        QStringLiteral("number"), QStringLiteral("1"));
    // The exploration board, whose firmware the maker publishes: the program's device
    // updates screen lists it.
    const QCommandLineOption extendedType(QStringLiteral("extended-type"),
                                          QStringLiteral("Extended device type (0: the exploration board)."),
                                          QStringLiteral("number"), QStringLiteral("0"));
    const QCommandLineOption version(QStringLiteral("datalink-version"),
                                     QStringLiteral("Datalink protocol version (the host speaks 0 and 1)."),
                                     QStringLiteral("number"), QStringLiteral("1"));
    const QCommandLineOption heartbeat(QStringLiteral("heartbeat-interval"),
                                       QStringLiteral("Milliseconds between the board's heartbeats."),
                                       QStringLiteral("ms"), QStringLiteral("1000"));
    const QCommandLineOption key(QStringLiteral("key"), QStringLiteral("Datagram key, 32 bytes in hexadecimal."),
                                 QStringLiteral("hex"));
    const QCommandLineOption iv(QStringLiteral("iv"), QStringLiteral("Datagram IV, 16 bytes in hexadecimal."),
                                QStringLiteral("hex"));
    const QCommandLineOption silent(QStringLiteral("silent"), QStringLiteral("Send nothing at all."));
    const QCommandLineOption refuse(QStringLiteral("refuse-activation"),
                                    QStringLiteral("Refuse every request to make a link the active one."));
    const QCommandLineOption inactive(QStringLiteral("report-inactive"),
                                      QStringLiteral("Report the active link as not active in heartbeats."));
    const QCommandLineOption corrupt(QStringLiteral("corrupt"),
                                     QStringLiteral("Corrupt the frames sent: magic, length, checksum or truncate."),
                                     QStringLiteral("mode"), QStringLiteral("none"));
    const QCommandLineOption transportOption(QStringLiteral("transport"),
                                             QStringLiteral("How the host reaches the board: stdio or wifi."),
                                             QStringLiteral("kind"), QStringLiteral("stdio"));
    parser.addOption(transportOption);
    const WifiCommandLine wifi;
    wifi.addOptions(parser);
    const QCommandLineOption files(QStringLiteral("files"),
                                   QStringLiteral("Serve this folder as the board's file system."),
                                   QStringLiteral("folder"));
    const QCommandLineOption failFileRequests(
        QStringLiteral("fail-file-requests"),
        QStringLiteral("Answer every request of the file service with a failure."));
    const QCommandLineOption downloadsStopAfter(
        QStringLiteral("downloads-stop-after"),
        QStringLiteral("Stop sending each download of a file after this many of its bytes, short of the size its "
                       "header gives, and answer other requests as before."),
        QStringLiteral("bytes"));
    const QCommandLineOption extModeScript(
        QStringLiteral("extmode-script"),
        QStringLiteral("Answer each external-mode payload with the next line of this file (hexadecimal digits) "
                       "instead of echoing it."),
        QStringLiteral("file"));
    const QCommandLineOption extModeOpen(QStringLiteral("extmode-open"),
                                         QStringLiteral("Report external mode open, so that the program starts its "
                                                        "external-mode bridge for the board."));
    const QCommandLineOption model(
        QStringLiteral("model"),
        QStringLiteral("Run this model on the monitoring channels (a JSON file, see the simulator's README) instead of "
                       "the fixture model."),
        QStringLiteral("file"));
    const QCommandLineOption restartTime(
        QStringLiteral("restart-time"),
        QStringLiteral("Milliseconds the board is away when it restarts after a firmware update (0: no restart)."),
        QStringLiteral("ms"), QStringLiteral("2000"));
    const QCommandLineOption updateSilentAfter(
        QStringLiteral("update-silent-after"),
        QStringLiteral("Stop answering every upload after this many chunks (0: leave its announcement unanswered)."),
        QStringLiteral("chunks"));
    const QCommandLineOption application(
        QStringLiteral("application"),
        QStringLiteral("Whether the board's application runs when the board starts: running or stopped."),
        QStringLiteral("state"), QStringLiteral("stopped"));
    const QCommandLineOption firmwareVersion(QStringLiteral("firmware-version"),
                                             QStringLiteral("The version of the board's operating system."),
                                             QStringLiteral("version"));
    const QCommandLineOption wifiModuleChecking(
        QStringLiteral("wifi-module-checking"),
        QStringLiteral("The Wi-Fi module is unverified, and its check runs as long as the board does."));
    const QCommandLineOption refuseWrites(QStringLiteral("refuse-parameter-writes"),
                                          QStringLiteral("Refuse every parameter write on the monitoring channel."));
    const QCommandLineOption refuseStreams(QStringLiteral("refuse-stream-requests"),
                                           QStringLiteral("Refuse every stream request on the monitoring channel."));
    const QCommandLineOption unacknowledgedStreams(
        QStringLiteral("unacknowledged-streams"),
        QStringLiteral("Start and stop streams as asked, but never acknowledge a stream request."));
    const QCommandLineOption settingsWrites(
        QStringLiteral("settings-writes"),
        QStringLiteral("How the board answers the host setting its Wi-Fi settings or Wi-Fi state: take, refuse (keeps "
                       "what it held and says so), ignore (keeps what it held and answers nothing, as a board that "
                       "restarts) or late (takes them, then stalls: that answer and all after it come 7 s late)."),
        QStringLiteral("answer"), QStringLiteral("take"));
    const QCommandLineOption loseDataEvery(
        QStringLiteral("lose-data-every"),
        QStringLiteral("Leave out every n-th data message of the monitoring streams, as a lossy link does (0: none)."),
        QStringLiteral("n"), QStringLiteral("0"));
    const QCommandLineOption swapDataEvery(
        QStringLiteral("swap-data-every"),
        QStringLiteral("Send every n-th data message of the monitoring streams after the one that follows it, as a "
                       "link that reorders does (0: none)."),
        QStringLiteral("n"), QStringLiteral("0"));
    const QCommandLineOption repeatDataEvery(
        QStringLiteral("repeat-data-every"),
        QStringLiteral("Send every n-th data message of the monitoring streams twice (0: none)."), QStringLiteral("n"),
        QStringLiteral("0"));
    const QCommandLineOption delayDataEvery(
        QStringLiteral("delay-data-every"),
        QStringLiteral("Send every n-th data message of the monitoring streams later (--data-delay), after those "
                       "sent meanwhile, as a busy link does (0: none)."),
        QStringLiteral("n"), QStringLiteral("0"));
    const QCommandLineOption dataDelay(QStringLiteral("data-delay"),
                                       QStringLiteral("How much later --delay-data-every sends, in milliseconds."),
                                       QStringLiteral("ms"), QStringLiteral("300"));
    const QCommandLineOption restartClockAfter(
        QStringLiteral("restart-clock-after"),
        QStringLiteral("This long after the start, the board's clock starts again at 1 s while its link stays up, as "
                       "when its model restarts (0: never)."),
        QStringLiteral("ms"), QStringLiteral("0"));
    const QCommandLineOption jumpClock(
        QStringLiteral("jump-clock"),
        QStringLiteral("This long after the start, the board's clock moves ahead by that many seconds while its link "
                       "stays up; the samples of the time it skipped are never sent."),
        QStringLiteral("ms:seconds"));
    const QCommandLineOption warnings(
        QStringLiteral("warnings"),
        QStringLiteral("Once the program sets the board's log level, send this many distinct warnings on the message "
                       "channel, as fast as the link takes them."),
        QStringLiteral("count"), QStringLiteral("0"));
    const QCommandLineOption warningLength(
        QStringLiteral("warning-length"),
        QStringLiteral("Pad each warning of --warnings to this many characters (at most 65536), sent in parts."),
        QStringLiteral("characters"), QStringLiteral("0"));
    const QCommandLineOption warningSeconds(
        QStringLiteral("warnings-seconds"),
        QStringLiteral("End the flood of --warnings after this many seconds (0: once all are sent). Its start and "
                       "end are printed on standard output (\"Warning flood started\", \"Warning flood ended: <n> "
                       "warnings in <ms> ms\")."),
        QStringLiteral("seconds"), QStringLiteral("0"));
    parser.addOptions({link,
                       warningLength,
                       warningSeconds,
                       serial,
                       deviceType,
                       extendedType,
                       version,
                       heartbeat,
                       key,
                       iv,
                       silent,
                       refuse,
                       inactive,
                       corrupt,
                       files,
                       extModeScript,
                       model,
                       restartTime,
                       updateSilentAfter,
                       application,
                       refuseWrites,
                       refuseStreams,
                       unacknowledgedStreams,
                       warnings});
    parser.addOptions({failFileRequests, downloadsStopAfter, restartClockAfter, jumpClock, loseDataEvery, swapDataEvery,
                       repeatDataEvery, delayDataEvery, dataDelay, settingsWrites, firmwareVersion, wifiModuleChecking,
                       extModeOpen});
    parser.process(app);

    BoardSettings settings;
    long long number = 0;
    const QString linkName = parser.value(link).toLower();
    if (linkName != QLatin1String("usb") && linkName != QLatin1String("wifi"))
        return fail(QStringLiteral("--link must be usb or wifi"));
    const QByteArray serialNumber = parser.value(serial).toUtf8();
    if (serialNumber.isEmpty() || serialNumber.size() > 31)
        return fail(QStringLiteral("--serial must hold 1 to 31 bytes"));
    settings.serialNumber = serialNumber;
    if (!parseNumber(parser.value(deviceType), 0, 0xFFFF, &number))
        return fail(QStringLiteral("--device-type must be a number from 0 to 65535"));
    settings.deviceType = uint16_t(number);
    if (!parseNumber(parser.value(extendedType), INT32_MIN, INT32_MAX, &number))
        return fail(QStringLiteral("--extended-type must be a 32-bit number"));
    settings.extendedDeviceType = int32_t(number);
    if (!parseNumber(parser.value(version), 0, 0xFFFF, &number))
        return fail(QStringLiteral("--datalink-version must be a number from 0 to 65535"));
    settings.datalinkVersion = uint16_t(number);
    if (!parseNumber(parser.value(heartbeat), 1, 3600000, &number))
        return fail(QStringLiteral("--heartbeat-interval must be 1 to 3600000 ms"));
    settings.heartbeatInterval = std::chrono::milliseconds(number);
    if (!parseNumber(parser.value(restartTime), 0, 3600000, &number))
        return fail(QStringLiteral("--restart-time must be 0 to 3600000 ms"));
    if (number > 0)
        settings.restartAfterUpdate = std::chrono::milliseconds(number);
    std::optional<qint64> downloadStop;
    if (parser.isSet(downloadsStopAfter)) {
        if (!parseNumber(parser.value(downloadsStopAfter), 0, INT64_MAX, &number))
            return fail(QStringLiteral("--downloads-stop-after must be a number of bytes from 0"));
        downloadStop = number;
    }
    std::optional<int> silentAfterChunks;
    if (parser.isSet(updateSilentAfter)) {
        if (!parseNumber(parser.value(updateSilentAfter), 0, INT32_MAX, &number))
            return fail(QStringLiteral("--update-silent-after must be a number of chunks from 0"));
        silentAfterChunks = int(number);
    }
    if (!parseNumber(parser.value(warnings), 0, INT32_MAX, &number))
        return fail(QStringLiteral("--warnings must be 0 to 2147483647"));
    const int warningCount = int(number);
    if (!parseNumber(parser.value(warningSeconds), 0, 86400, &number))
        return fail(QStringLiteral("--warnings-seconds must be 0 to 86400"));
    const std::chrono::seconds floodDuration(number);
    if (!parseNumber(parser.value(warningLength), 0, 65536, &number))
        return fail(QStringLiteral("--warning-length must be 0 to 65536"));
    const int warningChars = int(number);
    if (parser.isSet(key) && !parseHex(parser.value(key), 32, &settings.datagramKey))
        return fail(QStringLiteral("--key must be 64 hexadecimal digits"));
    if (parser.isSet(iv) && !parseHex(parser.value(iv), 16, &settings.datagramIv))
        return fail(QStringLiteral("--iv must be 32 hexadecimal digits"));
    if (!parseCorruption(parser.value(corrupt).toLower(), &settings.corruption))
        return fail(QStringLiteral("--corrupt must be none, magic, length, checksum or truncate"));
    settings.silent = parser.isSet(silent);
    settings.refuseActivation = parser.isSet(refuse);
    settings.reportActiveLinkInactive = parser.isSet(inactive);

    const QString applicationState = parser.value(application).toLower();
    if (applicationState != QLatin1String("running") && applicationState != QLatin1String("stopped"))
        return fail(QStringLiteral("--application must be running or stopped"));

    if (parser.isSet(files) && !QFileInfo(parser.value(files)).isDir())
        return fail(QStringLiteral("--files must name a folder"));
    QList<QByteArray> script;
    if (parser.isSet(extModeScript) && (!readScript(parser.value(extModeScript), &script) || script.isEmpty()))
        return fail(QStringLiteral("--extmode-script must name a file of hexadecimal lines"));

    std::optional<MonitoringModel> monitoringModel;
    if (parser.isSet(model)) {
        QString error;
        monitoringModel = MonitoringModelFile::load(parser.value(model), &error);
        if (!monitoringModel)
            return fail(QStringLiteral("--model: ") + error);
    }

    BoardSimulator board(settings);
    auto *monitoring = qobject_cast<BoardMonitoringControl *>(board.channel(BoardMonitoringControl::Number));
    if (monitoringModel)
        monitoring->setModel(*monitoringModel);
    constexpr int16_t SetParameter = 13, SetSignal = 15;
    constexpr uint8_t ApplicationRunning = 3;
    if (parser.isSet(refuseWrites))
        monitoring->faults().status.insert(SetParameter, BoardMonitoringControl::InvalidArgument);
    if (parser.isSet(refuseStreams))
        monitoring->faults().status.insert(SetSignal, BoardMonitoringControl::InvalidArgument);
    monitoring->faults().streamUnacknowledged = parser.isSet(unacknowledgedStreams);
    bool lossValid = false;
    const int lossEvery = parser.value(loseDataEvery).toInt(&lossValid);
    if (!lossValid || lossEvery < 0)
        return fail(QStringLiteral("--lose-data-every must be a number of 0 or more"));
    auto *monitoringData = qobject_cast<BoardMonitoringData *>(board.channel(BoardMonitoringData::Number));
    monitoringData->setLossEvery(lossEvery);
    for (const auto &[option, set] : {std::pair{&swapDataEvery, &BoardMonitoringData::setSwapEvery},
                                      std::pair{&repeatDataEvery, &BoardMonitoringData::setRepeatEvery}}) {
        bool valid = false;
        const int every = parser.value(*option).toInt(&valid);
        if (!valid || every < 0)
            return fail(QStringLiteral("--%1 must be a number of 0 or more").arg(option->names().constFirst()));
        (monitoringData->*set)(every);
    }
    bool delayValid = false;
    bool delayEveryValid = false;
    const int delayEvery = parser.value(delayDataEvery).toInt(&delayEveryValid);
    const int delay = parser.value(dataDelay).toInt(&delayValid);
    if (!delayEveryValid || delayEvery < 0 || !delayValid || delay < 0)
        return fail(QStringLiteral("--delay-data-every and --data-delay must be numbers of 0 or more"));
    monitoringData->setDelayEvery(delayEvery, std::chrono::milliseconds(delay));
    bool restartValid = false;
    const int restartAfter = parser.value(restartClockAfter).toInt(&restartValid);
    if (!restartValid || restartAfter < 0)
        return fail(QStringLiteral("--restart-clock-after must be a number of 0 or more"));
    if (restartAfter > 0)
        QTimer::singleShot(restartAfter, monitoringData,
                           [monitoringData] { monitoringData->restartClock(std::chrono::seconds(1)); });
    if (parser.isSet(jumpClock)) {
        const QStringList when = parser.value(jumpClock).split(QLatin1Char(':'));
        bool afterValid = false;
        bool byValid = false;
        const int after = when.value(0).toInt(&afterValid);
        const qint64 by = when.value(1).toLongLong(&byValid);
        // Up to a hundred years, so that the step in nanoseconds stays far from overflowing.
        if (when.size() != 2 || !afterValid || after < 0 || !byValid || by < 1 || by > 100LL * 366 * 86400)
            return fail(QStringLiteral("--jump-clock must be MILLISECONDS:SECONDS, such as 15000:3600"));
        QTimer::singleShot(after, monitoringData,
                           [monitoringData, by] { monitoringData->jumpClock(std::chrono::seconds(by)); });
    }
    if (auto *control = qobject_cast<BoardControlChannel *>(board.channel(1))) {
        if (applicationState == QLatin1String("running"))
            control->state().appStatus = ApplicationRunning;
        if (parser.isSet(firmwareVersion))
            control->state().firmwareVersion = parser.value(firmwareVersion).toLatin1();
        if (parser.isSet(wifiModuleChecking)) {
            control->state().espVerified = false;
            control->state().espVerificationRunning = true;
        }
        control->state().externalModeOpen = parser.isSet(extModeOpen);
    }
    const QString settingsAnswer = parser.value(settingsWrites).toLower();
    if (settingsAnswer != QLatin1String("take") && settingsAnswer != QLatin1String("refuse")
        && settingsAnswer != QLatin1String("ignore") && settingsAnswer != QLatin1String("late"))
        return fail(QStringLiteral("--settings-writes must be take, refuse, ignore or late"));
    if (settingsAnswer == QLatin1String("late")) {
        if (auto *control = qobject_cast<BoardControlChannel *>(board.channel(1)))
            control->state().stallAfterWifiWrite = std::chrono::seconds(7);
    } else if (settingsAnswer != QLatin1String("take")) {
        constexpr uint16_t SetWifiState = 96, SetWifiSettings = 98;
        constexpr uint8_t Refused = 4;
        const ControlReplyFault fault = settingsAnswer == QLatin1String("refuse") ? ControlReplyFault{Refused}
                                                                                  : ControlReplyFault{-1, false, true};
        if (auto *control = qobject_cast<BoardControlChannel *>(board.channel(1))) {
            control->state().faults.insert(SetWifiState, fault);
            control->state().faults.insert(SetWifiSettings, fault);
        }
    }
    auto *fileService = qobject_cast<BoardFileService *>(board.channel(BoardFileService::Number));
    if (parser.isSet(files))
        fileService->setRootFolder(QFileInfo(parser.value(files)).absoluteFilePath());
    if (parser.isSet(failFileRequests))
        fileService->setFault(BoardFileService::Fault::ErrorResponse);
    fileService->setDownloadsStopAfter(downloadStop);
    qobject_cast<BoardExternalMode *>(board.channel(BoardExternalMode::Number))->setScript(script);
    if (silentAfterChunks)
        qobject_cast<BoardUpdateService *>(board.channel(BoardUpdateService::Number))
            ->setFault(BoardUpdateService::Fault::Silent, *silentAfterChunks);
    auto *messages = qobject_cast<BoardErrorChannel *>(board.channel(6));
    messages->floodWarningsOnLevel(warningCount, warningChars, floodDuration);
    QObject::connect(messages, &BoardErrorChannel::floodStarted, [] {
        printf("Warning flood started\n");
        fflush(stdout);
    });
    QObject::connect(messages, &BoardErrorChannel::floodEnded, [](int sent, qint64 milliseconds) {
        printf("Warning flood ended: %d warnings in %lld ms\n", sent, static_cast<long long>(milliseconds));
        fflush(stdout);
    });
    const QString transportName = parser.value(transportOption).toLower();
    if (transportName == QLatin1String("wifi")) {
        QString error;
        const std::optional<WifiBoardSettings> wifiSettings = wifi.settings(parser, &error);
        if (!wifiSettings)
            return fail(error);
        WifiBoardTransport network(&board, *wifiSettings);
        if (!network.start(&error))
            return fail(error);
        // The board reports the address it listens on as its Wi-Fi address, so a
        // program that loses it looks for it there.
        if (auto *control = qobject_cast<BoardControlChannel *>(board.channel(1)))
            control->state().wifiAddress = BoardControlState::wifiAddressRecord(wifiSettings->address.toIPv4Address());
        printf("Listening on %s stream %u datagrams %u\n", qPrintable(wifiSettings->address.toString()),
               unsigned(network.streamPort()), unsigned(network.datagramPort()));
        fflush(stdout);
        return app.exec();
    }
    if (transportName != QLatin1String("stdio"))
        return fail(QStringLiteral("--transport must be stdio or wifi"));
    StdioBoardTransport transport(&board, linkName == QLatin1String("wifi") ? BoardLinkType::WiFi : BoardLinkType::USB);
    QObject::connect(&transport, &StdioBoardTransport::finished, &app, &QCoreApplication::quit);
    return app.exec();
}
