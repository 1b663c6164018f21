#include "AppBinaryManager.h"
#include "AppFile.h"
#include "AppFileHeader.h"
#include "DeviceUpdateEntry.h"
#include "ErrorHandler.h"
#include "ExternalMonitor.h"
#include "LogCommand.h"
#include "LogCommandQueue.h"
#include "LogDownloader.h"
#include "LogLineText.h"
#include "OstDeviceLogEntry.h"
#include "OstDeviceLogProducer.h"
#include "Halvora.h"
#include "HardwareSettings.h"
#include "HardwareUpdate.h"
#include "HwSetting.h"
#include "HwSettingsGUI.h"
#include "HwSettingsTab.h"
#include "IdleTour.h"
#include "NotificationMessage.h"
#include "NetworkDeviceManager.h"
#include "NotificationMsgProgressButton.h"
#include "OstFactory.h"
#include "FindSignal.h"
#include "PlotScreenMeasurement.h"
#include "MemorySetup.h"
#include "RenderingSetup.h"
#include "RepeatTour.h"
#include "RestingPointer.h"
#include "SmallTextAudit.h"
#include "DownloadedCopies.h"
#include "QmlCacheFolder.h"
#include "SoakProgram.h"
#include "SimulinkSignal.h"
#include "TourItems.h"
#include "WifiLinkSettings.h"
#include "plotContainer.h"
#include "Zelto.h"
#include "main_Application.h"
#include "TwoBoardsScene.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QSortFilterProxyModel>
#include <QTextStream>
#include <QTimer>

#include <cstdio>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <elf.h>

// halvora-window-screenshot [--board] [--notifications] [--repeated-notification] [--page <url>] [--wifi-button]
//                           [--screen <qml>] [--module <uri>] [--binaries] [--upload] [--firmware-update]
//                           [--download-largest]
//                           [--running-prompt [--drop-board | --replace-prompt]] [--ask <close|disconnect>]
//                           [--measure-download] [--block-download] [--write-over-copy] [--export-downloaded]
//                           [--search <text>] [--download-all] [--delete-all-from-device]
//                           [--export-dialog] [--import-dialog <text> [--import-enter]]
//                           [--firmware-dialog <text> [--firmware-enter]] [--type <text>] [--press-keys <keys>]
//                           [--monitoring] [--all-variables] [--plot <names>] [--stream <names>]
//                           [--chart-writes <writes>] [--type-upper-limit <text>] [--send-parameters <sends>]
//                           [--measure <s>] [--robots [--robot-moves]] [--ssh-dialog [--ssh-user <name>]
//                           [--ssh-connect]]
//                           [--hw-setting <row>=<text>]... [--settle <ms>]
//                           [--hover <name>] [--scroll-to-end <name>] [--small-text <px>] [--idle-tour <s> [--idle-logs
//                           <n>]]
//                           [--repeat-tour <cycles> [--repeat-actions <actions>]] [--window-size <WxH>]
//                           [--soak-tour [--soak-time-scale <factor>]] <picture.png>
//
// Starts the program's main window as the program does (the composition root with
// every manager) and saves what it shows. With --board it first waits until the board
// named by HALVORA_BOARD_ADDRESS is connected over Wi-Fi; with --notifications it posts
// notifications of every level, one of them modal, so that the popup opens
// (--repeated-notification: a warning, two others, then the warning again); --page
// (or --screen) shows a screen in the view stack, and --wifi-button presses the menu's
// Wi-Fi button; --binaries fills the binary list, and --upload takes the picture while
// the first binary is being uploaded to the board (--ask then closes the window, or
// presses Disconnect Wi-Fi, and takes the question asked); --firmware-update starts the
// board's firmware update and, while its firmware is uploaded, asks to upload the first
// binary, showing the notification that refuses it; --running-prompt asks to upload the
// first binary while the board's application runs, --drop-board then selects no board,
// and --replace-prompt deletes that binary and asks to upload the next two; --download-largest starts the
// download of the largest listed board log, so that the picture shows it under way;
// with --measure-download it downloads the log three times instead (the local copy
// removed in between) and prints the median speed (MB/s, 10^6 bytes a second, from the
// request to the local copy); with --block-download
// a folder stands where the log's download is written (its ".part" file), so that its
// download fails and its row says so.
// --write-over-copy downloads the first of two board logs of one size, writes the other's
// content over its copy (the board's files in HALVORA_BOARD_FILES) and presses Refresh;
// --forget-downloads with it deletes the folder's records of downloads first, as an
// earlier build's folder has none.
// --export-downloaded exports a log the library holds and waits until the window says where.
// On the Data Grabber, --search types the text into its search bar (with --monitoring,
// into the workspace's variable filter); --download-all
// selects every log of the shown board (Ctrl+A) and presses "Download all selected
// files", then waits until the queue has run; --delete-all-from-device selects every
// log and presses "Delete from device", so that the screen asks first.
// --export-dialog opens the Data Grabber's export dialog in a folder of measurement
// folders, one of them clicked. --import-dialog opens the Bin list's import dialog in a
// folder of builds (copies of the binaries of --binaries, a deep folder of trials in its
// archive, and with --undecodable-binary two builds whose names are not UTF-8 text) with the text typed into its
// name line, and --import-enter presses Return there and waits until the window names
// the file imported. --firmware-dialog opens the custom firmware dialog of the Device
// Updates screen (--page, with a board) in a folder of firmware files, with the text
// typed into its name line, and --firmware-enter presses Return there. --type types the text, key by key, into the
// control that has the keyboard once the rest is done (the Wi-Fi button's address dialog).
// --monitoring starts the board's application and waits until the monitored model is
// built; --all-variables shows every variable in the workspace's list; --plot names
// (separated by commas) the signals the charts show, four to a chart, as a selection
// stored by an earlier session; --stream names signals that the board streams beside
// them, whose samples are only counted. --chart-writes writes the first chart's
// properties in turn as its control panel does ("autoRange=false,yMax=1e19,autoRange=true"),
// once the charts have settled; --type-upper-limit then types a text into the first chart's
// upper limit field, key by key, and presses Return; --send-parameters types values into parameter rows of the
// workspace's list of block parameters and sends them ("root/Gain/Gain=0.5,root/Kp=3"), waiting for the
// board's answer to each. --measure <s> watches the window for that long
// before the picture is taken and prints its frame times, the program's CPU time and
// memory and the samples lost, each minute and at the end (PlotScreenMeasurement). --module names the QML module whose
// type --screen is (as the home screen's module tiles do); --robots reports robots to the robot discovery screen as
// multicast DNS would (--robot-moves then has them move, change and say goodbye on some addresses), and --ssh-dialog
// opens its connect dialog for the first one, with the user name
// --ssh-user ("operator" unless told); --ssh-connect then presses its Connect button.
// --hw-setting types a text into a row of the Hardware Setup screen's tab (its place in
// the list, from 0), once the board's settings are read; it may be given again.
// --hw-apply then clicks the tab's Apply button.
// The pointer rests off the window's content from the start (RestingPointer), as a
// user's does before pointing; --hover rests it on the middle of the item with that
// object name until its tool tip shows. --scroll-to-end scrolls the view of that object
// name to its end (the last board of a page of several). --small-text lists the texts shown smaller than that many
// pixels (tool tips too) and then exits with 3 when there is one (the picture is saved all the same).
// --idle-tour <s> opens every home tile in turn and prints each screen's CPU share
// over that many seconds while nothing on it changes (IdleTour); --idle-logs names how
// many logs the board serves to the log screen (0 unless told). It exits with 4 when
// the goal is not met (the picture, of the home screen at the end, is saved all the
// same).
// Every log row the log screen shows has made what it shows before the picture is
// taken (a row makes it a few turns after it comes into view): the tool waits up to
// 10 s for it, then names the rows without it and exits with 5 (the picture is saved
// all the same).
// --window-size makes the window that size on its screen (the program's windows may be
// smaller than the screen, which its scale comes from).
// --repeat-tour <cycles> repeats each everyday action (--repeat-actions, all unless
// told) that many times beside the board simulator and prints the program's resident
// memory, threads and open files every ten cycles (RepeatTour; scripts/measure-repeat).
// It exits with 4 when an action grew the memory by the goal or more once warmed up.
// --soak-tour runs the program as halvora-lab does, walks a user's session through it
// beside the board simulator (SoakTour; the picture is saved when a step fails) and
// then waits to be closed (scripts/soak); --soak-time-scale stretches its steps' time
// limits for a slow build. It takes no other option.
namespace {

// The tool's console shows what the program logs, with text from outside escaped on
// one line as the program's own log shows it: the pictures' fixtures hold hostile names.
void printEscaped(QtMsgType, const QMessageLogContext &context, const QString &message)
{
    const char *category = context.category ? context.category : "default";
    QString line = LogLineText::escaped(message);
    if (std::strcmp(category, "default") != 0)
        line = LogLineText::escaped(QString::fromUtf8(category)) + QStringLiteral(": ") + line;
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stderr);
}

QTextStream &errorStream()
{
    static QTextStream stream(stderr);
    return stream;
}

// The item of that object name among the shown items (a loaded item's object parent
// is not always the item it is shown in).
QQuickItem *findItem(QQuickItem *under, const QString &name)
{
    if (under->objectName() == name)
        return under;
    for (QQuickItem *child : under->childItems())
        if (QQuickItem *found = findItem(child, name))
            return found;
    return nullptr;
}

// The object of that object name declared in a shown item, such as a popup, which is
// no item.
QObject *findDeclared(QQuickItem *under, const QString &name)
{
    if (QObject *found = under->findChild<QObject *>(name, Qt::FindDirectChildrenOnly))
        return found;
    for (QQuickItem *child : under->childItems())
        if (QObject *found = findDeclared(child, name))
            return found;
    return nullptr;
}

void spin(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

template<typename Condition>
bool waitFor(Condition condition, int milliseconds)
{
    const QDeadlineTimer deadline(milliseconds);
    while (!condition() && !deadline.hasExpired())
        spin(100);
    return condition();
}

// Downloads the log as often as asked, its local copy removed in between, each timed
// from the request to its end, and prints the median speed in MB/s; false, after
// saying why, when a download failed.
bool measureDownloads(OstDeviceLogEntry *entry, int repetitions)
{
    const QPointer<OstDeviceLogEntry> log(entry);
    const double megabytes = double(entry->size()) / 1e6;
    QList<double> seconds;
    for (int repetition = 0; repetition < repetitions; ++repetition) {
        if (repetition > 0) {
            log->removeLocalFile();
            waitFor([log] { return !log || !log->hasLocalFile(); }, 10000);
            spin(1000);
        }
        if (!log || log->hasLocalFile()) {
            errorStream() << "The largest log is gone or its copy stays\n";
            return false;
        }
        // The end of the download ends the wait at once, so that it is timed to the moment.
        QEventLoop end;
        std::optional<bool> succeeded;
        QObject::connect(log, &OstDeviceLogEntry::DownloadFinished, &end, [&](bool ok) {
            succeeded = ok;
            end.quit();
        });
        QObject::connect(log, &QObject::destroyed, &end, &QEventLoop::quit);
        QTimer::singleShot(600000, &end, &QEventLoop::quit);
        QElapsedTimer clock;
        clock.start();
        log->downloadLog();
        if (!succeeded)
            end.exec();
        const double took = double(clock.nsecsElapsed()) / 1e9;
        if (!succeeded.value_or(false)) {
            errorStream() << "The download of the largest log failed"
                          << (log && !log->downloadFailure().isEmpty() ? QStringLiteral(": ") + log->downloadFailure()
                                                                       : QString())
                          << " after " << took << " s\n";
            return false;
        }
        seconds << took;
    }
    QStringList each;
    for (const double took : std::as_const(seconds))
        each << QString::number(took, 'f', 2);
    std::sort(seconds.begin(), seconds.end());
    const double median = seconds.at(seconds.size() / 2);
    QTextStream(stdout) << QStringLiteral("Data Grabber download: %1 MB/s (median of %2 downloads of %3 MB: %4 s)\n")
                               .arg(megabytes / median, 0, 'f', 1)
                               .arg(seconds.size())
                               .arg(megabytes, 0, 'f', 1)
                               .arg(each.join(QStringLiteral(", ")));
    return true;
}

bool boardConnectedOverWifi(const OstFactory *factory)
{
    const auto *device = factory->property("selectedDevice").value<QObject *>();
    const auto *links = device ? device->property("datalinkManager").value<QObject *>() : nullptr;
    // AbstractDataLink::Connected
    return links && links->property("wifiLinkState").toInt() == 2
           && !device->property("serialNumber").toString().isEmpty();
}

// A board's warning, two other notifications after it, then the warning again: the
// repeat takes its new time and the last place.
void postRepeatedNotification()
{
    ErrorHandler *handler = ErrorHandler::instance();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const auto warn = [handler](const QDateTime &time) {
        handler->addMessage(halvora::ErrorLevel::Warning, AbstractNotification::Device,
                            QStringLiteral("Warning received from Zelto"), QStringLiteral("Wheel 2 slips."),
                            QStringLiteral("SIM0001"), time);
    };
    warn(now.addSecs(-505));
    handler->addMessage(halvora::ErrorLevel::Warning, AbstractNotification::HalvoraLab,
                        QStringLiteral("Download refused"),
                        QStringLiteral("Can't download log file while a model is running on the device. Please stop "
                                       "the model before retrying."),
                        QStringLiteral("Log downloader"), now.addSecs(-9));
    handler->addMessage(halvora::ErrorLevel::Info, AbstractNotification::HalvoraLab,
                        QStringLiteral("Firmware available"),
                        QStringLiteral("A new firmware version is available for the connected board."),
                        QStringLiteral("Device updater"), now.addSecs(-8));
    warn(now);
}

void postNotifications()
{
    ErrorHandler *handler = ErrorHandler::instance();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    handler->addMessage(halvora::ErrorLevel::Info, AbstractNotification::HalvoraLab,
                        QStringLiteral("Firmware available"),
                        QStringLiteral("A new firmware version is available for the connected board."),
                        QStringLiteral("Device updater"), now.addSecs(-300));
    handler->addMessage(halvora::ErrorLevel::Warning, AbstractNotification::HalvoraLab,
                        QStringLiteral("Download refused"),
                        QStringLiteral("Can't download log file while a model is running on the device. Please stop "
                                       "the model before retrying."),
                        QStringLiteral("Log downloader"), now.addSecs(-240));
    handler->addMessage(halvora::ErrorLevel::Error, AbstractNotification::Device, QStringLiteral("Board error"),
                        QStringLiteral("The board reported an error on its error channel."), QStringLiteral("ZT000042"),
                        now.addSecs(-180));
    // A board's text with markup, an image and a right-to-left override: drawn as text.
    handler->addMessage(
        halvora::ErrorLevel::Warning, AbstractNotification::Device, QStringLiteral("Model <b>stopped</b>"),
        QStringLiteral("<i>drive</i> \u202Egnp.exe <img src=\"file:///usr/share/pixmaps/debian-logo.png\">"),
        QStringLiteral("<b>S</b>X\u202E21"), now.addSecs(-150));
    // Opened, as a user reading its cause leaves it.
    const NotificationKey failed = handler->addMessage(
        halvora::ErrorLevel::CriticalError, AbstractNotification::HalvoraLab, QStringLiteral("Firmware update failed"),
        QStringLiteral("Could not load firmware: ZeltoOS_1.3.0.bin does not match its published checksum. The file "
                       "was removed; the next update downloads it again."),
        QStringLiteral("Device updater"), now.addSecs(-120));
    if (AbstractNotification *notification = handler->notification(failed))
        notification->setExpanded(true);
    auto *upload = new NotificationMsgProgressButton(
        nullptr, halvora::ErrorLevel::Info, AbstractNotification::HalvoraLab, QStringLiteral("Upload application"),
        QStringLiteral("Upload the imported application to the board?"), QStringLiteral("Upload"),
        QStringLiteral("Binary list"), now.addSecs(-60));
    upload->enableButton(true);
    upload->enableProgress(true);
    upload->updateProgress(0.35f);
    handler->addNotification(upload);
    auto *modal = new NotificationMessage(nullptr, halvora::ErrorLevel::Warning, AbstractNotification::HalvoraLab,
                                          QStringLiteral("Toolchain installation"),
                                          QStringLiteral("MATLAB must be closed before the toolchain is installed."),
                                          QStringLiteral("Toolchain installer"), now);
    modal->setModal(true);
    handler->addNotification(modal);
}

// A small board image: a 32-bit ARM ELF file with one loadable segment of `memory`
// bytes, of which the first 4 KiB are in the file.
bool writeBoardImage(const QString &path, quint32 memory)
{
    constexpr quint32 dataOffset = 0x1000;
    constexpr quint32 dataSize = 0x1000;
    Elf32_Ehdr header{};
    std::memcpy(header.e_ident, ELFMAG, SELFMAG);
    header.e_ident[EI_CLASS] = ELFCLASS32;
    header.e_ident[EI_DATA] = ELFDATA2LSB;
    header.e_ident[EI_VERSION] = EV_CURRENT;
    header.e_type = ET_EXEC;
    header.e_machine = EM_ARM;
    header.e_version = EV_CURRENT;
    header.e_entry = 0x08000000;
    header.e_phoff = sizeof(Elf32_Ehdr);
    header.e_ehsize = sizeof(Elf32_Ehdr);
    header.e_phentsize = sizeof(Elf32_Phdr);
    header.e_phnum = 1;
    Elf32_Phdr segment{};
    segment.p_type = PT_LOAD;
    segment.p_offset = dataOffset;
    segment.p_vaddr = segment.p_paddr = 0x08000000;
    segment.p_filesz = dataSize;
    segment.p_memsz = memory;
    segment.p_flags = PF_R | PF_X;
    segment.p_align = 4;
    QByteArray bytes(dataOffset + dataSize, '\0');
    std::memcpy(bytes.data(), &header, sizeof header);
    std::memcpy(bytes.data() + sizeof header, &segment, sizeof segment);
    for (quint32 i = 0; i < dataSize; ++i)
        bytes[dataOffset + i] = char(i * 7);
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Another build of the first listed binary, as an application file of its name and
// version from elsewhere: it goes in beside it, under a free name.
void addAnotherBuild(AppBinaryManager *manager, const QString &folder)
{
    if (manager->appFiles()->count() == 0)
        return;
    QFile listed(manager->appFiles()->at(0)->filePath());
    std::optional<AppFileHeader> header;
    if (listed.open(QIODevice::ReadOnly))
        header = AppFileHeader::read(listed);
    if (!header || !listed.seek(header->length)) {
        errorStream() << "The listed binary could not be read\n";
        return;
    }
    header->buildId = QByteArrayLiteral("another build of the same name");
    const QString path = QDir(folder).filePath(QFileInfo(listed.fileName()).fileName());
    QFile copy(path);
    if (!copy.open(QIODevice::WriteOnly) || copy.write(header->toBytes() + listed.readAll()) < 0) {
        errorStream() << "Could not write " << path << "\n";
        return;
    }
    copy.close();
    spin(300);
    manager->pushElfBinaryFromFile(path);
    if (!waitFor([manager] { return !manager->isImporting(); }, 30000))
        errorStream() << "The other build was not listed\n";
}

// A few binaries in the binary list, under the names of board applications.
void addBinaries(AppBinaryManager *manager)
{
    manager->setAutoUpload(false);
    const QString folder = QDir::temp().filePath(QStringLiteral("binaries"));
    QDir().mkpath(folder);
    struct Binary
    {
        const char *name;
        const char *version;
        const char *board;
        quint32 memory;
    };
    const Binary binaries[] = {
        {"balance_controller", "2.1.0", "Zelto_Exploration", 6 << 20},
        {"line_follower", "1.4.2-beta", "Zelto_Exploration", 300 << 10},
        {"motor_test", "0.9.0", "Unknown", 90 << 10},
        {"sensor_logger", "3.0.1", "Tavrin", 2 << 20},
        // A link's version that begins with a right-to-left override: shown escaped.
        {"route_planner", "\u202Egnp.exe 2.0", "Tavrin", 1 << 20},
        // A link's version with markup: drawn as text.
        {"path_tracker", "<b>3.1</b>-rc", "Zelto_Exploration", 200 << 10},
        // Names in other scripts: Persian with a non-joiner, Hebrew first, an emoji
        // sequence, and a long name without spaces.
        {"\u0645\u06cc\u200c\u062e\u0648\u0627\u0647\u0645_\u0631\u0628\u0627\u062a", "1.0.0", "Zelto_Exploration",
         100 << 10},
        {"\u05de\u05d1\u05d7\u05df_\u05d2\u05dc\u05d2\u05dc_wheel", "2.0.0-\u05d1\u05d3\u05d9\u05e7\u05d4", "Tavrin",
         120 << 10},
        {"\U0001F469\u200D\U0001F52C_lab_robot", "1.1.0", "Zelto_Exploration", 80 << 10},
        {"a_very_long_application_name_without_any_spaces_that_goes_on_and_on_past_its_panel", "4.0.0",
         "Zelto_Exploration", 60 << 10},
    };
    int id = 0;
    for (const Binary &binary : binaries) {
        const QString path = QDir(folder).filePath(QString::fromUtf8(binary.name) + QStringLiteral(".elf"));
        if (!writeBoardImage(path, binary.memory))
            errorStream() << "Could not write " << path << "\n";
        manager->pushElfBinaryFromUri(path, QString::fromUtf8(binary.version),
                                      QStringLiteral("%1").arg(++id, 32, 10, QLatin1Char('0')),
                                      QLatin1String(binary.board), 0);
        spin(300); // the list sorts by the time of import
    }
    if (!waitFor([manager] { return !manager->isImporting(); }, 30000))
        errorStream() << "The binaries were not listed\n";
    addAnotherBuild(manager, folder);
    ErrorHandler::instance()->clearNotifications();
}

Zelto *selectedBoard(const OstFactory *factory)
{
    return qobject_cast<Zelto *>(factory->property("selectedDevice").value<QObject *>());
}

// Stores the signals of the given names in the charts' slots (four to a chart, the
// first chart first), as the workspace stores what the user dropped there, and has the
// monitor put them back; false when the model has no signal of one of the names. A
// name@path is stored as given, as a slot that an earlier model's signal left.
bool plotSignals(Zelto *board, ExternalMonitor *monitor, const QStringList &names)
{
    QSettings settings;
    settings.beginGroup(monitor->settingsCategory());
    settings.remove(QString());
    settings.setValue(QStringLiteral("lastMonitoredBuildID"), board->buildID());
    const qsizetype slotCount = qsizetype(ExternalMonitor::PlotContainerCount) * ExternalMonitor::SlotsPerContainer;
    for (int slot = 0; slot < std::min(names.size(), slotCount); ++slot) {
        const QString key = QStringLiteral("%1-%2")
                                .arg(slot / ExternalMonitor::SlotsPerContainer)
                                .arg(slot % ExternalMonitor::SlotsPerContainer);
        QString name = names[slot].section(QLatin1Char('@'), 0, 0);
        QString path = names[slot].section(QLatin1Char('@'), 1);
        if (path.isEmpty()) {
            const SimulinkDataTypes::SimulinkVariable *found = findSignal(monitor, names[slot]);
            if (!found) {
                errorStream() << "The model has no signal named " << names[slot] << "\n";
                return false;
            }
            name = found->name();
            path = found->path();
        }
        settings.setValue(QStringLiteral("SigName") + key, name + QStringLiteral("[1\u20221]"));
        settings.setValue(QStringLiteral("SigPath") + key, path);
        settings.setValue(QStringLiteral("ElementIndex") + key, QPointF(0, 0));
    }
    settings.endGroup();
    settings.sync();
    monitor->restoreFromSettings();
    return true;
}

// Converts a log the library holds into a folder some levels deep, as a user's
// measurement folder is, and waits until the window tells where it went.
bool exportDownloadedLog(LogDownloader *downloader, QObject *window)
{
    OstDeviceLogEntry *downloaded = nullptr;
    const auto findDownloaded = [downloader, &downloaded] {
        const auto *producers = downloader->producerList();
        for (int row = 0; row < producers->count() && !downloaded; ++row)
            for (OstDeviceLogEntry *entry : producers->at(row)->entries())
                if (entry->hasLocalFile() && entry->isLocalFileValid())
                    downloaded = entry;
        return downloaded != nullptr;
    };
    if (!waitFor(findDownloaded, 30000)) {
        errorStream() << "The library holds no readable log to export\n";
        return false;
    }
    const QString folder = QDir::temp().filePath(QStringLiteral("field-trials/2026-12/north-meadow/mower-2"));
    QDir().mkpath(folder);
    downloaded->parseLog(QUrl::fromLocalFile(folder + QLatin1Char('/') + downloaded->getLocalFileName()
                                             + QStringLiteral(".mat"))
                             .toString());
    auto *bar = window->findChild<QObject *>(QStringLiteral("feedbackBar"));
    if (!bar || !waitFor([bar] { return bar->property("shown").toBool(); }, 30000)) {
        errorStream() << "The window did not tell of the export\n";
        return false;
    }
    return true;
}

// The export dialog of the Data Grabber list shown, found by the property its lists
// and rows have.
QObject *shownExportDialog(QQuickItem *item)
{
    if (!item || !item->isVisible())
        return nullptr;
    if (auto *dialog = item->property("exportDialog").value<QObject *>())
        return dialog;
    for (QQuickItem *child : item->childItems())
        if (QObject *dialog = shownExportDialog(child))
            return dialog;
    return nullptr;
}

// Opens that dialog in a folder of a few sub-folders, the second one chosen.
bool openExportDialog(QQuickWindow *window)
{
    const auto dialog = [window] { return shownExportDialog(window->contentItem()); };
    if (!waitFor([&] { return dialog() != nullptr; }, 30000)) {
        errorStream() << "The Data Grabber shows no export dialog\n";
        return false;
    }
    const QDir folder(QDir::temp().filePath(QStringLiteral("field-trials")));
    for (const char *name : {"north-meadow", "south-field", "workshop"})
        folder.mkpath(QString::fromLatin1(name));
    dialog()->setProperty("currentFolder", QUrl::fromLocalFile(folder.path()));
    QMetaObject::invokeMethod(dialog(), "open");
    dialog()->setProperty("selectedFolder", QUrl::fromLocalFile(folder.filePath(QStringLiteral("south-field"))));
    return true;
}

// Robots as the discovery engine reports them: one record per address.
void reportRobots(QObject *screen)
{
    auto *manager = screen ? screen->property("networkDeviceManager").value<NetworkDeviceManager *>() : nullptr;
    if (!manager) {
        errorStream() << "The screen shown has no robot discovery\n";
        return;
    }
    struct Robot
    {
        const char *name;
        const char *serial;
        const char *type;
        const char *v4;
        const char *v6;
    };
    const Robot robots[] = {
        {"mower-north", "ZX40021", "Bexlin", "192.168.10.21", "fe80::2a0:45ff:fe12:3401%eth0"},
        {"mower-south", "ZX40022", "Bexlin", "192.168.10.22", nullptr},
        {"inspection-rover-with-a-long-name", "ZX-2026-000000000417", "Bexlin Field Edition", nullptr,
         "fe80::2a0:45ff:fe12:3417%eth0"},
        // A network name with a right-to-left override: shown escaped.
        {"rover \u202Egnp.exe", "ZX40031", "Bexlin", "192.168.10.31", nullptr},
        // Names in other scripts: Hebrew first, Persian with a non-joiner, an emoji
        // sequence; each reads as it was written.
        {"\u05de\u05d1\u05d7\u05df_\u05d2\u05dc\u05d2\u05dc-rover-2", "ZX40041", "Bexlin", "192.168.10.51", nullptr},
        {"\u0645\u06cc\u200c\u062e\u0648\u0627\u0647\u0645-mower", "ZX40042", "Bexlin", "192.168.10.52", nullptr},
        {"\U0001F469\u200D\U0001F52C-lab-rover", "ZX40043", "Bexlin", "192.168.10.53", nullptr},
    };
    for (const Robot &robot : robots) {
        for (const char *address : {robot.v4, robot.v6}) {
            if (!address)
                continue;
            ostrel::infra::NetworkDeviceInfo info;
            info.family = address == robot.v4 ? ostrel::infra::AddressFamily::IPv4 : ostrel::infra::AddressFamily::IPv6;
            info.servicename = robot.name;
            info.hostname = std::string(robot.name) + ".local";
            info.txt["ostrel_device_serial"] = robot.serial;
            info.txt["ostrel_device_type"] = robot.type;
            info.port = 22;
            info.address = address;
            manager->deviceFound(std::move(info));
        }
    }
}

// What discovery reports after the robots of reportRobots moved, changed and said goodbye
// on some of their addresses: the list keeps each robot by its name with what it still
// announces.
void reportRobotMoves(QObject *screen)
{
    auto *manager = screen ? screen->property("networkDeviceManager").value<NetworkDeviceManager *>() : nullptr;
    if (!manager)
        return;
    const auto report = [manager](bool found, const char *name, const char *address, const char *serial,
                                  const char *type) {
        ostrel::infra::NetworkDeviceInfo info;
        info.family = std::string(address).find(':') != std::string::npos ? ostrel::infra::AddressFamily::IPv6
                                                                          : ostrel::infra::AddressFamily::IPv4;
        info.servicename = name;
        info.hostname = std::string(name) + ".local";
        info.txt["ostrel_device_serial"] = serial;
        info.txt["ostrel_device_type"] = type;
        info.port = 22;
        info.address = address;
        if (found)
            manager->deviceFound(std::move(info));
        else
            manager->deviceLost(std::move(info));
    };
    // Heard at a second address, then its goodbye there: still listed at the first.
    report(true, "mower-north", "192.168.10.41", "ZX40021", "Bexlin");
    report(false, "mower-north", "192.168.10.41", "ZX40021", "Bexlin");
    // Announces a new serial and type.
    report(true, "mower-south", "192.168.10.22", "ZX40122", "Bexlin Mk2");
    // Moved from IPv6 to an IPv4 address and said goodbye on the first.
    report(true, "inspection-rover-with-a-long-name", "192.168.10.17", "ZX-2026-000000000417", "Bexlin Field Edition");
    report(false, "inspection-rover-with-a-long-name", "fe80::2a0:45ff:fe12:3417%eth0", "ZX-2026-000000000417",
           "Bexlin Field Edition");
}

// The screen the view stack shows now.
QObject *shownScreen(QQuickWindow *window)
{
    QObject *viewStack = window->findChild<QObject *>(QStringLiteral("viewStack"));
    return viewStack ? viewStack->property("currentPage").value<QObject *>() : nullptr;
}

// Downloads the first of two board logs of one size, writes its copy over with the
// other's content (the board's files lie in HALVORA_BOARD_FILES), as another program
// might, and presses the Data Grabber's Refresh: the list then says which log the copy
// holds.
bool writeOverADownloadedCopy(QQuickWindow *window, LogDownloader *downloader, bool forgetDownloads)
{
    QPointer<OstDeviceLogEntry> first;
    QString otherName;
    const auto findPair = [downloader, &first, &otherName] {
        const auto *producers = downloader->producerList();
        for (int row = 0; row < producers->count(); ++row) {
            const QList<OstDeviceLogEntry *> entries = producers->at(row)->entries();
            for (OstDeviceLogEntry *a : entries)
                for (OstDeviceLogEntry *b : entries)
                    if (a != b && a->isOnDevice() && b->isOnDevice() && !a->hasLocalFile() && a->size() == b->size()
                        && a->logFileName() < b->logFileName()) {
                        first = a;
                        otherName = b->logFileName();
                        return true;
                    }
        }
        return false;
    };
    if (!waitFor(findPair, 30000)) {
        errorStream() << "The board listed no two logs of one size\n";
        return false;
    }
    first->downloadLog();
    if (!waitFor([&first] { return first && first->hasLocalFile() && first->isLocalFileValid(); }, 30000)) {
        errorStream() << "The first log was not downloaded within 30 s\n";
        return false;
    }
    QFile other(QDir(qEnvironmentVariable("HALVORA_BOARD_FILES")).filePath(QStringLiteral("log/") + otherName));
    QFile copy(first->localFilePath());
    if (!other.open(QIODevice::ReadOnly) || !copy.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || copy.write(other.readAll()) != other.size()) {
        errorStream() << "Could not write " << otherName << " over " << copy.fileName() << "\n";
        return false;
    }
    copy.close();
    const QString records = QFileInfo(copy.fileName()).dir().filePath(DownloadedCopies::FileName);
    if (forgetDownloads && !QFile::remove(records)) {
        errorStream() << "Could not delete " << records << "\n";
        return false;
    }
    QObject *screen = shownScreen(window);
    auto *refresh = screen ? screen->property("refreshButton").value<QQuickItem *>() : nullptr;
    const QString refused = refresh ? tour::click(window, refresh) : QStringLiteral("the screen has no Refresh button");
    if (!refused.isEmpty()) {
        errorStream() << "Could not press Refresh: " << refused << "\n";
        return false;
    }
    return true;
}

// Opens one of the program's file dialogs in the folder with the text in its name line.
bool openFileDialog(QObject *dialog, const QDir &folder, const QString &typed)
{
    auto *field = dialog ? dialog->property("locationField").value<QObject *>() : nullptr;
    if (!field) {
        errorStream() << "The file dialog has no name line\n";
        return false;
    }
    dialog->setProperty("startFolder", QUrl::fromLocalFile(folder.path()));
    QMetaObject::invokeMethod(dialog, "open");
    field->setProperty("text", typed);
    return true;
}

// Opens the custom firmware dialog of the Device Updates screen in a folder of firmware
// files (a hidden one among them), with the text typed into its name line; with enter,
// as if Return was pressed there.
bool openFirmwareDialog(QQuickWindow *window, const QString &typed, bool enter)
{
    const auto firmwareDialog = [window] {
        return findDeclared(window->contentItem(), QStringLiteral("customFirmwareDialog"));
    };
    if (!waitFor([&] { return firmwareDialog() != nullptr; }, 30000)) {
        errorStream() << "The Device Updates screen shows no custom firmware dialog\n";
        return false;
    }
    const QDir firmware(QDir::temp().filePath(QStringLiteral("firmware")));
    firmware.mkpath(QStringLiteral("older"));
    for (const auto &[name, size] :
         {std::pair{"custom.fwb", 4096}, std::pair{"bootloader.feb", 2048}, std::pair{".custom.fwb", 1024}}) {
        QFile file(firmware.filePath(QString::fromLatin1(name)));
        if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(size, '\x5a')) != size) {
            errorStream() << "Could not write " << file.fileName() << "\n";
            return false;
        }
    }
    if (!openFileDialog(firmwareDialog(), firmware, typed))
        return false;
    if (enter)
        QMetaObject::invokeMethod(firmwareDialog(), "takeTyped");
    return true;
}

// Types the text key by key into the control that has the keyboard.
void typeText(QQuickWindow *window, const QString &text)
{
    for (const QChar character : text) {
        for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent key(type, 0, Qt::NoModifier, QString(character));
            QCoreApplication::sendEvent(window, &key);
        }
        spin(20);
    }
}

// Opens the Bin list's import dialog in a folder of builds (copies of the binaries of
// --binaries, and a deep folder of trials in its archive) with the text typed into its
// name line; with enter, as if Return was pressed there. With undecodable, the folder
// also holds builds whose names are not UTF-8 text.
bool openImportDialog(QQuickWindow *window, const QString &typed, bool enter, bool undecodable)
{
    const auto importDialog = [window] {
        QObject *screen = shownScreen(window);
        return screen ? screen->property("importDialog").value<QObject *>() : nullptr;
    };
    if (!waitFor([&] { return importDialog() != nullptr; }, 30000)) {
        errorStream() << "The Bin list shows no import dialog\n";
        return false;
    }
    QObject *dialog = importDialog();
    const QDir builds(QDir::temp().filePath(QStringLiteral("field-builds")));
    const QDir binaries(QDir::temp().filePath(QStringLiteral("binaries")));
    for (const char *folder : {"archive/2026-12/week-50/line-follower/gearbox-trials/second-run", "nightly"})
        builds.mkpath(QString::fromLatin1(folder));
    for (const char *name : {"caf\xff-build.hapbf", "\xc3\x28-motor.hapbf"}) {
        const QByteArray path = QFile::encodeName(builds.path()) + '/' + name;
        if (!undecodable)
            continue;
        FILE *odd = std::fopen(path.constData(), "wb");
        if (!odd) {
            errorStream() << "Could not write a build with a name that is no UTF-8 text\n";
            return false;
        }
        std::fclose(odd);
    }
    for (const char *name : {"balance_controller", "line_follower", "motor_test"})
        QFile::copy(binaries.filePath(QString::fromLatin1(name) + QStringLiteral(".elf")),
                    builds.filePath(QString::fromLatin1(name) + QStringLiteral(".hapbf")));
    if (!openFileDialog(dialog, builds, typed))
        return false;
    if (!enter)
        return true;
    QMetaObject::invokeMethod(dialog, "takeTyped");
    // The window names the file imported; kept there for the picture, as a resting
    // pointer keeps it.
    auto *bar = window->findChild<QObject *>(QStringLiteral("feedbackBar"));
    if (!bar || !waitFor([bar] { return bar->property("shown").toBool(); }, 30000)) {
        errorStream() << "The window did not name the file imported\n";
        return false;
    }
    if (auto *timer = bar->property("hideTimer").value<QObject *>())
        QMetaObject::invokeMethod(timer, "stop");
    return true;
}

// Selects every log of the Data Grabber's shown board as its Ctrl+A does, once the board
// has listed its logs, and presses the tool bar's button of that name.
bool pressForEveryLog(QQuickWindow *window, LogDownloader *downloader, const char *button)
{
    const auto listed = [downloader] {
        const auto *producers = downloader->producerList();
        for (int row = 0; row < producers->count(); ++row)
            if (producers->at(row)->boardListed() && producers->at(row)->sortedList()->rowCount() > 0)
                return true;
        return false;
    };
    QObject *screen = shownScreen(window);
    if (!screen || !waitFor(listed, 30000)) {
        errorStream() << "The Data Grabber listed no board log within 30 s\n";
        return false;
    }
    spin(500);
    auto *lists = screen->property("lists").value<QObject *>();
    auto *tabBar = screen->property("tabBar").value<QObject *>();
    QQuickItem *list = nullptr;
    if (lists && tabBar)
        QMetaObject::invokeMethod(lists, "itemAt", Q_RETURN_ARG(QQuickItem *, list),
                                  Q_ARG(int, tabBar->property("currentIndex").toInt()));
    auto *selection = list ? qobject_cast<QItemSelectionModel *>(list->property("selection").value<QObject *>())
                           : nullptr;
    auto *producer = list ? qobject_cast<OstDeviceLogProducer *>(list->property("producer").value<QObject *>())
                          : nullptr;
    if (!selection || !producer) {
        errorStream() << "The Data Grabber shows no list of logs\n";
        return false;
    }
    selection->select(producer->getAllLogsSelection(), QItemSelectionModel::Select);
    spin(200);
    auto *pressed = screen->property(button).value<QObject *>();
    if (!pressed || !QMetaObject::invokeMethod(pressed, "clicked")) {
        errorStream() << "The Data Grabber has no button " << button << "\n";
        return false;
    }
    return true;
}

// Exports every log of the Data Grabber's list shown into one folder, as "Export all
// selected files" does once the user chose the folder, and waits until every file is
// written and the window has taken in every conversion's end.
bool exportEveryLog(QQuickWindow *window, LogDownloader *downloader)
{
    if (!pressForEveryLog(window, downloader, "exportSelectedButton"))
        return false;
    QObject *dialog = shownExportDialog(window->contentItem());
    const QDir folder(QDir::temp().filePath(QStringLiteral("field-trials/batch")));
    folder.mkpath(QStringLiteral("."));
    if (!dialog || !waitFor([dialog] { return dialog->property("opened").toBool(); }, 10000)) {
        errorStream() << "The export dialog did not open\n";
        return false;
    }
    dialog->setProperty("currentFolder", QUrl::fromLocalFile(folder.path()));
    QMetaObject::invokeMethod(dialog, "accept");
    auto *queue = qobject_cast<LogCommandQueue *>(shownScreen(window)->property("downloadQueue").value<QObject *>());
    const auto ended = [queue, downloader] {
        if (!queue || queue->hasWork())
            return false;
        const auto *producers = downloader->producerList();
        for (int row = 0; row < producers->count(); ++row)
            for (const OstDeviceLogEntry *entry : producers->at(row)->entries())
                if (entry->isConverting())
                    return false;
        return true;
    };
    if (!waitFor(ended, 900000)) {
        errorStream() << "The export did not end within 15 minutes\n";
        return false;
    }
    return true;
}

// The delete question open, the board changes behind it: its application starts and
// the user presses Delete, or the board goes.
bool answerDeletionAfterAChange(QQuickWindow *window, Zelto *board, const QString &change)
{
    QObject *screen = shownScreen(window);
    auto *question = screen ? screen->property("boardDeletionDialog").value<QObject *>() : nullptr;
    if (!question || !board || !waitFor([question] { return question->property("opened").toBool(); }, 10000)) {
        errorStream() << "The delete question was not asked\n";
        return false;
    }
    spin(300);
    if (change == QLatin1String("disconnected")) {
        board->deleteZelto();
    } else {
        if (!board->appRunning())
            board->toggleAppState();
        if (!waitFor([screen] { return !screen->property("safeForDownload").toBool(); }, 10000)) {
            errorStream() << "The board's application did not start\n";
            return false;
        }
        QMetaObject::invokeMethod(question, "accept");
    }
    if (!waitFor([question] { return !question->property("visible").toBool(); }, 10000)) {
        errorStream() << "The delete question stayed open\n";
        return false;
    }
    return true;
}

// Writes properties of the first chart in turn, as its control panel does: "name=value"
// separated by commas, a value "true" or "false" for a switch and a number otherwise.
bool writeChartProperties(Zelto *board, const QString &writes)
{
    const auto *monitor = board ? qobject_cast<ExternalMonitor *>(board->externalMonitor()) : nullptr;
    if (!monitor || monitor->plotContainers().isEmpty()) {
        errorStream() << "There is no chart to write to\n";
        return false;
    }
    QObject *chart = monitor->plotContainers().first();
    for (const QString &write : writes.split(',', Qt::SkipEmptyParts)) {
        const QString name = write.section('=', 0, 0);
        const QString value = write.section('=', 1);
        const QVariant written = value == QLatin1String("true") || value == QLatin1String("false")
                                     ? QVariant(value == QLatin1String("true"))
                                     : QVariant(value.toDouble());
        if (!chart->setProperty(qPrintable(name), written)) {
            errorStream() << "The chart has no property " << name << "\n";
            return false;
        }
        spin(300);
    }
    return true;
}

// The chart of the workspace that draws this container.
QQuickItem *findChartOf(QQuickItem *under, const QObject *container)
{
    if (under->property("upperLimit").isValid() && under->property("plt").value<QObject *>() == container)
        return under;
    for (QQuickItem *child : under->childItems())
        if (QQuickItem *found = findChartOf(child, container))
            return found;
    return nullptr;
}

// A key pressed and let go, as the window gets it from the keyboard.
void pressKey(QQuickWindow *window, int key, const QString &text = {}, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QCoreApplication::sendEvent(window, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QCoreApplication::sendEvent(window, &release);
}

// Types the text into the first chart's upper limit field, as a user does: its text
// selected, deleted, the new one typed key by key, and Return.
bool typeUpperLimit(QQuickWindow *window, Zelto *board, const QString &text)
{
    const auto *monitor = board ? qobject_cast<ExternalMonitor *>(board->externalMonitor()) : nullptr;
    QQuickItem *chart = monitor && !monitor->plotContainers().isEmpty()
                            ? findChartOf(window->contentItem(), monitor->plotContainers().first())
                            : nullptr;
    auto *field = chart ? chart->property("upperLimit").value<QQuickItem *>() : nullptr;
    auto *editor = field ? field->property("textInputItem").value<QQuickItem *>() : nullptr;
    if (!editor || !field->isEnabled()) {
        errorStream() << "The first chart has no upper limit field to type into (Auto Range on?)\n";
        return false;
    }
    window->requestActivate();
    editor->forceActiveFocus(Qt::MouseFocusReason);
    if (!waitFor([window, editor] { return window->activeFocusItem() == editor; }, 5000)) {
        errorStream() << "The upper limit field did not take the keyboard's focus\n";
        return false;
    }
    QMetaObject::invokeMethod(editor, "selectAll");
    pressKey(window, Qt::Key_Backspace);
    for (const QChar c : text)
        pressKey(window, c.isLetter() ? int(c.toUpper().unicode()) : int(c.unicode()), QString(c));
    pressKey(window, Qt::Key_Return);
    return true;
}

// The object names of the parameter rows shown.
QStringList parameterRows(QQuickItem *under)
{
    QStringList rows;
    if (under->objectName().startsWith(QLatin1String("parameterRow:")))
        rows << under->objectName();
    for (QQuickItem *child : under->childItems())
        rows << parameterRows(child);
    return rows;
}

// Types values into parameter rows of the workspace's list and sends them:
// "path=text" separated by commas. Each row must be shown; it is waited for until
// the board has answered.
bool sendParameters(QQuickWindow *window, const QString &sends)
{
    for (const QString &send : sends.split(',', Qt::SkipEmptyParts)) {
        const QString path = send.section('=', 0, 0);
        QQuickItem *row = nullptr;
        if (!waitFor([&] { return (row = findItem(window->contentItem(), QStringLiteral("parameterRow:") + path)); },
                     10000)) {
            errorStream() << "No parameter row shows " << path << "; the rows shown:";
            for (const QString &shown : parameterRows(window->contentItem()))
                errorStream() << " " << shown;
            errorStream() << "\n";
            return false;
        }
        auto *field = row->property("inputField").value<QObject *>();
        if (!field || !field->setProperty("text", send.section('=', 1)) || !QMetaObject::invokeMethod(row, "send")) {
            errorStream() << "Could not send a value to " << path << "\n";
            return false;
        }
        if (!waitFor([row] { return !row->property("awaitingAnswer").toBool(); }, 10000)) {
            errorStream() << "The board did not answer the write of " << path << "\n";
            return false;
        }
    }
    return true;
}

// Types each "<row>=<text>" into its row of the Hardware Setup screen, as the user
// would: into the row's field, which hands it to the row.
bool typeHardwareSettings(QQuickWindow *window, HardwareSettings *settings, const QStringList &edits)
{
    const auto tab = [settings]() -> HwSettingsTab * { return settings ? settings->gui()->getTab(0) : nullptr; };
    const auto read = [&] {
        if (!tab() || tab()->settingsList().size() < 16)
            return false;
        const auto *wifiEnabled = tab()->settingsList().at(3);
        return wifiEnabled->hasValue();
    };
    if (!waitFor(read, 30000)) {
        errorStream() << "The board's settings were not read within 30 s\n";
        return false;
    }
    spin(500);
    QQuickItem *rows = findItem(window->contentItem(), QStringLiteral("settingRows"));
    for (const QString &edit : edits) {
        const int row = edit.section(QLatin1Char('='), 0, 0).toInt();
        const QString text = edit.section(QLatin1Char('='), 1);
        QQuickItem *slot = nullptr;
        // The rows are a repeater's or a list view's.
        const char *itemAt = rows && rows->metaObject()->indexOfMethod("itemAt(int)") >= 0 ? "itemAt" : "itemAtIndex";
        if (rows)
            QMetaObject::invokeMethod(rows, itemAt, Q_RETURN_ARG(QQuickItem *, slot), Q_ARG(int, row));
        QQuickItem *field = slot ? findItem(slot, QStringLiteral("textField")) : nullptr;
        if (!field || row >= tab()->settingsList().size()) {
            errorStream() << "No text field in row " << row << " of the Hardware Setup screen\n";
            return false;
        }
        field->setProperty("text", text);
        tab()->settingsList().at(row)->editingTextChanged(text);
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    // Drawn as the program draws, from memory taken as it takes it.
    halvora::startup::prepareMemory();
    halvora::startup::prepareRendering();
    qInstallMessageHandler(printEscaped);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Halvora Lab"));
    QApplication::setOrganizationName(QStringLiteral("Ostrel"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Saves a picture of the main window."));
    parser.addHelpOption();
    const QCommandLineOption boardOption(QStringLiteral("board"),
                                         QStringLiteral("Wait until the board is connected over Wi-Fi."));
    const QCommandLineOption notificationsOption(QStringLiteral("notifications"),
                                                 QStringLiteral("Post notifications of every level."));
    const QCommandLineOption repeatedNotificationOption(
        QStringLiteral("repeated-notification"),
        QStringLiteral("Post a board's warning, two notifications after it, then the warning again."));
    const QCommandLineOption settleOption(QStringLiteral("settle"),
                                          QStringLiteral("Milliseconds the window is given to settle (1500)."),
                                          QStringLiteral("ms"), QStringLiteral("1500"));
    const QCommandLineOption pageOption(QStringLiteral("page"), QStringLiteral("Show this screen in the view stack."),
                                        QStringLiteral("url"));
    const QCommandLineOption wifiButtonOption(QStringLiteral("wifi-button"),
                                              QStringLiteral("Press the menu bar's Wi-Fi button."));
    const QCommandLineOption screenOption(QStringLiteral("screen"), QStringLiteral("The screen the view stack shows."),
                                          QStringLiteral("qml"));
    const QCommandLineOption binariesOption(QStringLiteral("binaries"), QStringLiteral("Fill the binary list."));
    const QCommandLineOption undecodableBinaryOption(
        QStringLiteral("undecodable-binary"),
        QStringLiteral("With --binaries: put a binary whose name is not UTF-8 text into the binaries folder (with "
                       "--import-dialog: two builds of such names into the folder the dialog shows)."));
    const QCommandLineOption openNotificationsOption(QStringLiteral("open-notifications"),
                                                     QStringLiteral("Open the notification popup at the end."));
    const QCommandLineOption uploadOption(QStringLiteral("upload"),
                                          QStringLiteral("Take the picture while a binary is uploaded to the board."));
    const QCommandLineOption firmwareUpdateOption(
        QStringLiteral("firmware-update"),
        QStringLiteral("Start the selected board's firmware update and, once its firmware is being uploaded, ask to "
                       "upload the first binary: the notice that the update holds the board."));
    const QCommandLineOption runningPromptOption(
        QStringLiteral("running-prompt"),
        QStringLiteral("Start the board's application and ask to upload a binary: the prompt to stop it."));
    const QCommandLineOption askOption(
        QStringLiteral("ask"),
        QStringLiteral("Then close the window (close) or press Disconnect Wi-Fi (disconnect): the question asked."),
        QStringLiteral("what"));
    const QCommandLineOption dropBoardOption(QStringLiteral("drop-board"),
                                             QStringLiteral("Then select no board, which withdraws the prompt."));
    const QCommandLineOption replacePromptOption(
        QStringLiteral("replace-prompt"),
        QStringLiteral("Then delete that binary and ask to upload two others, one after the other: the prompt "
                       "names the last one, and notices tell what became of the others."));
    const QCommandLineOption downloadOption(
        QStringLiteral("download-largest"),
        QStringLiteral("Once the board's logs are listed, start downloading the largest one."));
    const QCommandLineOption measureDownloadOption(
        QStringLiteral("measure-download"),
        QStringLiteral("With --download-largest: download the log three times and print the median speed."));
    const QCommandLineOption blockDownloadOption(
        QStringLiteral("block-download"),
        QStringLiteral("With --download-largest: a folder takes the place of the log's download, so that the "
                       "download fails."));
    const QCommandLineOption exportOption(
        QStringLiteral("export-downloaded"),
        QStringLiteral("Export a downloaded log of the library to a MAT-file and take the picture once the window "
                       "says so."));
    const QCommandLineOption writeOverCopyOption(
        QStringLiteral("write-over-copy"),
        QStringLiteral("Download a board log, write its copy over with another log of its size and press Refresh."));
    const QCommandLineOption forgetDownloadsOption(
        QStringLiteral("forget-downloads"),
        QStringLiteral("With --write-over-copy: delete the records of downloads before Refresh."));
    const QCommandLineOption exportDialogOption(
        QStringLiteral("export-dialog"),
        QStringLiteral("Open the Data Grabber's export dialog in a folder of measurement folders."));
    const QCommandLineOption importDialogOption(
        QStringLiteral("import-dialog"),
        QStringLiteral("With --binaries on the Bin list: open its import dialog in a folder of builds, with this text "
                       "typed into its name line."),
        QStringLiteral("text"));
    const QCommandLineOption importEnterOption(
        QStringLiteral("import-enter"),
        QStringLiteral("With --import-dialog: press Return in the name line, and wait until the window names the file "
                       "imported."));
    const QCommandLineOption firmwareDialogOption(
        QStringLiteral("firmware-dialog"),
        QStringLiteral("On Device Updates with a board: open the custom firmware dialog in a folder of firmware files, "
                       "with this text typed into its name line."),
        QStringLiteral("text"));
    const QCommandLineOption firmwareEnterOption(
        QStringLiteral("firmware-enter"), QStringLiteral("With --firmware-dialog: press Return in the name line."));
    const QCommandLineOption typeOption(
        QStringLiteral("type"), QStringLiteral("Type this text into the control that has the keyboard, at the end."),
        QStringLiteral("text"));
    const QCommandLineOption monitoringOption(
        QStringLiteral("monitoring"),
        QStringLiteral("Start the board's application and wait for its monitored model."));
    const QCommandLineOption allVariablesOption(QStringLiteral("all-variables"),
                                                QStringLiteral("Show every variable in the workspace's list."));
    const QCommandLineOption plotOption(QStringLiteral("plot"),
                                        QStringLiteral("Signals by name, separated by commas, four to a chart."),
                                        QStringLiteral("names"));
    const QCommandLineOption streamOption(
        QStringLiteral("stream"),
        QStringLiteral("Signals by name, separated by commas, streamed beside the charts and only counted."),
        QStringLiteral("names"));
    const QCommandLineOption chartWritesOption(
        QStringLiteral("chart-writes"), QStringLiteral("Properties of the first chart to write in turn, name=value."),
        QStringLiteral("writes"));
    const QCommandLineOption typeUpperLimitOption(
        QStringLiteral("type-upper-limit"),
        QStringLiteral("Then type this text into the first chart's upper limit field and press Return."),
        QStringLiteral("text"));
    const QCommandLineOption sendParametersOption(QStringLiteral("send-parameters"),
                                                  QStringLiteral("Values to send from parameter rows, path=text."),
                                                  QStringLiteral("sends"));
    const QCommandLineOption measureOption(QStringLiteral("measure"),
                                           QStringLiteral("Print frame times and memory over this many seconds."),
                                           QStringLiteral("s"));
    const QCommandLineOption hoverOption(QStringLiteral("hover"),
                                         QStringLiteral("Rest the pointer on the item of this object name."),
                                         QStringLiteral("name"));
    const QCommandLineOption scrollToEndOption(QStringLiteral("scroll-to-end"),
                                               QStringLiteral("Scroll the view of this object name to its end."),
                                               QStringLiteral("name"));
    const QCommandLineOption smallTextOption(
        QStringLiteral("small-text"),
        QStringLiteral("Report every text shown smaller than this many pixels (and fail when there is one)."),
        QStringLiteral("px"));
    const QCommandLineOption moduleOption(QStringLiteral("module"),
                                          QStringLiteral("The QML module whose type the screen is."),
                                          QStringLiteral("uri"));
    const QCommandLineOption robotsOption(QStringLiteral("robots"),
                                          QStringLiteral("Report robots to the robot discovery screen."));
    const QCommandLineOption robotMovesOption(
        QStringLiteral("robot-moves"),
        QStringLiteral("Then report those robots moving, changing and saying goodbye on some of their addresses."));
    const QCommandLineOption sshUserOption(QStringLiteral("ssh-user"),
                                           QStringLiteral("The user name typed into the connect dialog."),
                                           QStringLiteral("name"), QStringLiteral("operator"));
    const QCommandLineOption sshConnectOption(QStringLiteral("ssh-connect"),
                                              QStringLiteral("Press Connect in the connect dialog."));
    const QCommandLineOption hwSettingOption(QStringLiteral("hw-setting"),
                                             QStringLiteral("Type a text into a row of the Hardware Setup screen."),
                                             QStringLiteral("row=text"));
    const QCommandLineOption hwApplyOption(QStringLiteral("hw-apply"),
                                           QStringLiteral("Click Apply on the Hardware Setup screen."));
    const QCommandLineOption clickOption(QStringLiteral("click"),
                                         QStringLiteral("Click the first visible item of that object name."),
                                         QStringLiteral("name"));
    const QCommandLineOption sshDialogOption(QStringLiteral("ssh-dialog"),
                                             QStringLiteral("Open the connect dialog for the first robot."));
    const QCommandLineOption idleTourOption(
        QStringLiteral("idle-tour"),
        QStringLiteral("Open every home tile in turn and print each screen's CPU share over this many seconds."),
        QStringLiteral("s"));
    const QCommandLineOption idleLogsOption(QStringLiteral("idle-logs"),
                                            QStringLiteral("The logs the log screen lists on the idle tour."),
                                            QStringLiteral("n"), QStringLiteral("0"));
    parser.addOptions(
        {boardOption,         notificationsOption, settleOption,       pageOption,       wifiButtonOption,
         screenOption,        binariesOption,      uploadOption,       downloadOption,   measureDownloadOption,
         blockDownloadOption, monitoringOption,    allVariablesOption, plotOption,       streamOption,
         measureOption,       moduleOption,        robotsOption,       robotMovesOption, sshDialogOption,
         hoverOption,         smallTextOption});
    parser.addOptions({runningPromptOption, dropBoardOption, replacePromptOption, askOption, firmwareUpdateOption,
                       scrollToEndOption});
    parser.addOptions({idleTourOption, idleLogsOption, exportOption, exportDialogOption, chartWritesOption,
                       typeUpperLimitOption, sendParametersOption, importDialogOption, importEnterOption});
    parser.addOptions({firmwareDialogOption, firmwareEnterOption, typeOption, undecodableBinaryOption,
                       openNotificationsOption, repeatedNotificationOption});
    const QCommandLineOption pressKeysOption(
        QStringLiteral("press-keys"),
        QStringLiteral("Press these keys one after another at the end, named as Qt names them, separated by "
                       "commas (Right,Down,Return)."),
        QStringLiteral("keys"));
    parser.addOption(pressKeysOption);
    const QCommandLineOption searchOption(QStringLiteral("search"),
                                          QStringLiteral("Type this text into the Data Grabber's search bar."),
                                          QStringLiteral("text"));
    const QCommandLineOption downloadAllOption(
        QStringLiteral("download-all"),
        QStringLiteral("Select every log of the Data Grabber and download them all, then wait for the queue."));
    const QCommandLineOption deleteAllOption(
        QStringLiteral("delete-all-from-device"),
        QStringLiteral("Select every log of the Data Grabber and press \"Delete from device\"."));
    const QCommandLineOption exportAllOption(
        QStringLiteral("export-all"),
        QStringLiteral("Select every log of the Data Grabber and export them all into one folder, then wait until "
                       "every file is written."));
    const QCommandLineOption deleteAnswerOption(
        QStringLiteral("delete-answer"),
        QStringLiteral("With --delete-all-from-device: start the board's application and press Delete (running), "
                       "or disconnect the board (disconnected), while the question is open."),
        QStringLiteral("change"));
    parser.addOptions({searchOption, downloadAllOption, deleteAllOption, exportAllOption, deleteAnswerOption});
    parser.addOption(writeOverCopyOption);
    parser.addOption(forgetDownloadsOption);
    parser.addOptions({sshUserOption, sshConnectOption, hwSettingOption, hwApplyOption, clickOption});
    const QCommandLineOption soakTourOption(
        QStringLiteral("soak-tour"),
        QStringLiteral("Run the program with a user's session through it, then wait to be closed."));
    const QCommandLineOption soakTimeScaleOption(QStringLiteral("soak-time-scale"),
                                                 QStringLiteral("The soak tour's time limits times this factor."),
                                                 QStringLiteral("factor"), QStringLiteral("1"));
    parser.addOptions({soakTourOption, soakTimeScaleOption});
    const QCommandLineOption repeatTourOption(
        QStringLiteral("repeat-tour"),
        QStringLiteral("Repeat each everyday action this many times and print the program's memory, threads and "
                       "open files every ten."),
        QStringLiteral("cycles"));
    const QCommandLineOption repeatActionsOption(
        QStringLiteral("repeat-actions"),
        QStringLiteral("The actions the repeat tour repeats, separated by commas: ")
            + RepeatTour::allActions().join(QLatin1Char(',')),
        QStringLiteral("actions"), RepeatTour::allActions().join(QLatin1Char(',')));
    parser.addOptions({repeatTourOption, repeatActionsOption});
    const QCommandLineOption windowSizeOption(QStringLiteral("window-size"),
                                              QStringLiteral("Make the window this size, smaller than the screen."),
                                              QStringLiteral("WxH"));
    parser.addOption(windowSizeOption);
    const QCommandLineOption secondBoardOption(
        QStringLiteral("second-board"), QStringLiteral("With --board: connect the board at this address as well."),
        QStringLiteral("address"));
    const QCommandLineOption updateOtherOption(
        QStringLiteral("update-other-board"),
        QStringLiteral("Update the firmware of the board that is not selected and wait until it is back."));
    const QCommandLineOption endSelectedOption(
        QStringLiteral("end-selected-board"),
        QStringLiteral("End the selected board's process (HALVORA_BOARD_PID) and wait until another is selected."));
    const QCommandLineOption otherTabOption(
        QStringLiteral("other-board-tab"),
        QStringLiteral("On the Data Grabber, click the other board's tab and download one of its logs."));
    const QCommandLineOption uploadDoneOption(
        QStringLiteral("upload-done"),
        QStringLiteral("Upload the first binary to the board and wait until the board reports the new application."));
    parser.addOptions({secondBoardOption, updateOtherOption, endSelectedOption, otherTabOption, uploadDoneOption});
    parser.addPositionalArgument(QStringLiteral("picture"), QStringLiteral("The PNG file to write."));
    parser.process(application);
    if (parser.positionalArguments().size() != 1)
        parser.showHelp(2);
    const QString output = parser.positionalArguments().constFirst();
    if (parser.isSet(soakTourOption))
        return runSoakProgram(application, output, std::max(1.0, parser.value(soakTimeScaleOption).toDouble()));

    halvora::qmlcache::useFolderOfThisBuild();
    main_Application program(nullptr, &application);
    if (!program.load(main_Application::mainWindowUrl()))
        return 1;
    auto *window = qobject_cast<QQuickWindow *>(program.engine().rootObjects().constFirst());
    if (!window) {
        errorStream() << "The main window is not a window\n";
        return 1;
    }
    std::unique_ptr<PlotScreenMeasurement> measurement;

    // A build with sanitizers under a software renderer draws slowly: the window
    // gets its time.
    if (!waitFor([window] { return window->property("applicationMenu").value<QObject *>() != nullptr; }, 60000)) {
        errorStream() << "The menu bar did not appear\n";
        return 1;
    }
    if (parser.isSet(windowSizeOption)) {
        const QStringList size = parser.value(windowSizeOption).split('x');
        const int width = size.value(0).toInt();
        const int height = size.value(1).toInt();
        if (size.size() != 2 || width <= 0 || height <= 0) {
            errorStream() << "Not a window size: " << parser.value(windowSizeOption) << "\n";
            return 1;
        }
        window->resize(width, height);
        if (!waitFor([window, width, height] { return window->width() == width && window->height() == height; },
                     10000)) {
            errorStream() << "The window did not take the size " << parser.value(windowSizeOption) << "\n";
            return 1;
        }
    }
    // The pictures show the window as a user sees it before pointing at anything.
    RestingPointer::moveOffContent(window);
    if (parser.isSet(boardOption)) {
        if (!waitFor([&program] { return boardConnectedOverWifi(program.ostFactory()); }, 30000)) {
            errorStream() << "The board did not connect over Wi-Fi within 30 s\n";
            return 1;
        }
    }
    if (parser.isSet(secondBoardOption)
        && !TwoBoardsScene::connectSecond(program, parser.value(secondBoardOption), errorStream()))
        return 1;
    if (parser.isSet(updateOtherOption) && !TwoBoardsScene::updateOtherBoard(program, errorStream()))
        return 1;
    if (parser.isSet(endSelectedOption)
        && !TwoBoardsScene::endSelectedBoard(program, qEnvironmentVariableIntValue("HALVORA_BOARD_PID"), errorStream()))
        return 1;
    if (parser.isSet(notificationsOption))
        postNotifications();
    if (parser.isSet(repeatedNotificationOption))
        postRepeatedNotification();
    if (parser.isSet(monitoringOption)) {
        Zelto *board = selectedBoard(program.ostFactory());
        if (!board || !waitFor([board] { return !board->buildID().isEmpty(); }, 10000)) {
            errorStream() << "The board did not name its application's build\n";
            return 1;
        }
        const QStringList plotted = parser.value(plotOption).split(',', Qt::SkipEmptyParts);
        if (!board->appRunning())
            board->toggleAppState();
        if (!waitFor([board] { return board->appRunning(); }, 10000)) {
            errorStream() << "The board's application did not start\n";
            return 1;
        }
        if (!board->externalMonitor())
            board->startMonitoring();
        const auto monitorBuilt = [board] {
            const auto *monitor = qobject_cast<ExternalMonitor *>(board->externalMonitor());
            return monitor && monitor->initialized();
        };
        if (!waitFor(monitorBuilt, 20000)) {
            errorStream() << "The monitored model was not built within 20 s\n";
            return 1;
        }
        if (!plotted.isEmpty()
            && !plotSignals(board, qobject_cast<ExternalMonitor *>(board->externalMonitor()), plotted))
            return 1;
        if (parser.isSet(measureOption)) {
            // The board's monitor of the moment: after a reconnection, the board's new one.
            const auto boardsMonitor = [factory = program.ostFactory(), serial = board->serialNumber()]() -> QObject * {
                for (Zelto *device : factory->deviceList()) {
                    if (device->serialNumber() == serial)
                        return device->externalMonitor();
                }
                return nullptr;
            };
            measurement = std::make_unique<PlotScreenMeasurement>(window, boardsMonitor,
                                                                  WifiLinkSettings().localDatagramPort);
            for (const QString &name : parser.value(streamOption).split(',', Qt::SkipEmptyParts)) {
                if (!measurement->stream(name)) {
                    errorStream() << "The model has no streamable signal named " << name << "\n";
                    return 1;
                }
            }
        }
    }
    if (parser.isSet(pageOption)) {
        QObject *viewStack = window->findChild<QObject *>(QStringLiteral("viewStack"));
        if (!viewStack || !viewStack->setProperty("source", QUrl(parser.value(pageOption)))) {
            errorStream() << "Could not show " << parser.value(pageOption) << "\n";
            return 1;
        }
    }
    if (parser.isSet(wifiButtonOption)) {
        auto *menu = window->property("applicationMenu").value<QObject *>();
        if (!menu || !QMetaObject::invokeMethod(menu, "pressWifiButton")) {
            errorStream() << "Could not press the Wi-Fi button\n";
            return 1;
        }
    }
    if (parser.isSet(binariesOption))
        addBinaries(program.appBinaryManager());
    if (parser.isSet(undecodableBinaryOption)) {
        // A copy of a listed binary under a name of bytes that are no UTF-8 text.
        AppBinaryManager *manager = program.appBinaryManager();
        const QByteArray folder = QFile::encodeName(manager->binariesFolder());
        QFile source(manager->appFiles()->count() > 0 ? manager->appFiles()->at(0)->filePath() : QString());
        FILE *odd = std::fopen((folder + "/caf\xe9-build.hapbf").constData(), "wb");
        if (!odd || !source.open(QIODevice::ReadOnly)) {
            errorStream() << "Could not write a binary with a name that is no UTF-8 text\n";
            return 1;
        }
        const QByteArray bytes = source.readAll();
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), odd);
        std::fclose(odd);
        manager->handleFolderChanged();
    }
    if (parser.isSet(screenOption)) {
        if (QObject *viewStack = window->findChild<QObject *>(QStringLiteral("viewStack"))) {
            viewStack->setProperty("moduleURI", parser.value(moduleOption));
            viewStack->setProperty("source", parser.value(screenOption));
        }
    }
    if (parser.isSet(updateOtherOption)) {
        spin(1000);
        if (!TwoBoardsScene::showLastBoardRow(window, errorStream()))
            return 1;
    }
    if (parser.isSet(otherTabOption)) {
        spin(1000);
        if (!TwoBoardsScene::downloadFromOtherTab(window, program, errorStream()))
            return 1;
    }
    if (parser.isSet(robotsOption) || parser.isSet(sshDialogOption)) {
        QObject *viewStack = window->findChild<QObject *>(QStringLiteral("viewStack"));
        QObject *screen = viewStack ? viewStack->property("currentPage").value<QObject *>() : nullptr;
        reportRobots(screen);
        if (parser.isSet(robotMovesOption))
            reportRobotMoves(screen);
        if (parser.isSet(sshDialogOption)) {
            spin(500);
            auto *dialog = screen ? screen->property("connectDialog").value<QObject *>() : nullptr;
            auto *table = screen ? screen->property("table").value<QObject *>() : nullptr;
            auto *rows = table ? table->property("listView").value<QObject *>() : nullptr;
            QQuickItem *firstRow = nullptr;
            if (rows)
                QMetaObject::invokeMethod(rows, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, firstRow), Q_ARG(int, 0));
            auto *field = dialog ? dialog->property("usernameField").value<QObject *>() : nullptr;
            if (!dialog || !firstRow || !field) {
                errorStream() << "Could not open the connect dialog\n";
                return 1;
            }
            dialog->setProperty("device", firstRow->property("modelData"));
            field->setProperty("text", parser.value(sshUserOption));
            QMetaObject::invokeMethod(dialog, "open");
            if (parser.isSet(sshConnectOption)) {
                spin(500);
                QMetaObject::invokeMethod(dialog, "accept");
            }
        }
    }
    if (parser.isSet(hwSettingOption)
        && !typeHardwareSettings(window, program.hardwareSettings(), parser.values(hwSettingOption)))
        return 1;
    if (parser.isSet(hwApplyOption)) {
        const QString refused = tour::click(window,
                                            tour::findVisible(window->contentItem(), QStringLiteral("applyButton")));
        if (!refused.isEmpty()) {
            errorStream() << "Could not click Apply: " << refused << "\n";
            return 1;
        }
    }
    if (parser.isSet(clickOption)) {
        spin(500);
        const QString name = parser.value(clickOption);
        const QString refused = tour::click(window, tour::findVisible(window->contentItem(), name));
        if (!refused.isEmpty()) {
            errorStream() << "Could not click " << name << ": " << refused << "\n";
            return 1;
        }
    }
    if (parser.isSet(downloadOption)) {
        OstDeviceLogEntry *largest = nullptr;
        OstDeviceLogProducer *largestProducer = nullptr;
        const auto findLargest = [&program, &largest, &largestProducer] {
            const auto *producers = program.logDownloader()->producerList();
            for (int row = 0; row < producers->count(); ++row) {
                const QAbstractItemModel *entries = producers->at(row)->sortedList();
                for (int entry = 0; entry < entries->rowCount(); ++entry) {
                    auto *candidate =
                        entries->data(entries->index(entry, 0), Qt::UserRole).value<OstDeviceLogEntry *>();
                    if (candidate && candidate->isOnDevice() && !candidate->hasLocalFile()
                        && (!largest || candidate->size() > largest->size())) {
                        largest = candidate;
                        largestProducer = producers->at(row);
                    }
                }
            }
            return largest != nullptr;
        };
        if (!waitFor(findLargest, 30000)) {
            errorStream() << "The board listed no log to download within 30 s\n";
            return 1;
        }
        if (parser.isSet(blockDownloadOption))
            QDir().mkpath(largestProducer->folder().filePath(largest->logFileName() + QStringLiteral(".part")));
        // A user downloads from a screen that has settled: the first frames of a new
        // screen (shaders compiled by the software renderer, images loaded) are not
        // the download's cost.
        if (parser.isSet(measureDownloadOption))
            spin(3000);
        const QPointer<OstDeviceLogEntry> downloading(largest);
        if (parser.isSet(measureDownloadOption)) {
            if (!measureDownloads(largest, 3))
                return 1;
        } else if (parser.isSet(blockDownloadOption)) {
            // The picture shows the failed download's row and its notification.
            QEventLoop end;
            bool ended = false;
            QObject::connect(largest, &OstDeviceLogEntry::DownloadFinished, &end, [&] {
                ended = true;
                end.quit();
            });
            QTimer::singleShot(60000, &end, &QEventLoop::quit);
            largest->downloadLog();
            if (!ended)
                end.exec();
        } else {
            // The picture shows the download under way.
            largest->downloadLog();
            waitFor([downloading] { return !downloading || downloading->getDownloadProgress() > 0.02f; }, 30000);
        }
    }
    if (parser.isSet(writeOverCopyOption)
        && !writeOverADownloadedCopy(window, program.logDownloader(), parser.isSet(forgetDownloadsOption)))
        return 1;
    if (parser.isSet(exportOption) && !exportDownloadedLog(program.logDownloader(), window))
        return 1;
    if (parser.isSet(downloadAllOption)) {
        if (!pressForEveryLog(window, program.logDownloader(), "downloadSelectedButton"))
            return 1;
        auto *queue =
            qobject_cast<LogCommandQueue *>(shownScreen(window)->property("downloadQueue").value<QObject *>());
        // With a question to ask, it is asked while the downloads run.
        const auto ready = [queue, asking = parser.isSet(askOption)] {
            if (asking)
                return queue->currentCommand() && queue->currentCommand()->entry()
                       && queue->currentCommand()->entry()->getDownloadProgress() > 0.0f;
            return !queue->hasWork();
        };
        if (!queue || !waitFor(ready, 180000)) {
            errorStream() << "The download queue did not run empty (or start) within 180 s\n";
            return 1;
        }
    }
    if (parser.isSet(exportAllOption) && !exportEveryLog(window, program.logDownloader()))
        return 1;
    if (parser.isSet(deleteAllOption) && !pressForEveryLog(window, program.logDownloader(), "deleteOnDeviceButton"))
        return 1;
    if (parser.isSet(deleteAnswerOption)
        && !answerDeletionAfterAChange(window, selectedBoard(program.ostFactory()), parser.value(deleteAnswerOption)))
        return 1;
    if (parser.isSet(searchOption) && parser.isSet(monitoringOption)) {
        // The workspace's variable filter, once its list has the model.
        const auto filterField = [window]() -> QObject * {
            QQuickItem *list = findItem(window->contentItem(), QStringLiteral("variableList"));
            QObject *panel = list ? list->parent() : nullptr;
            const bool modelShown = list && list->property("model").value<QObject *>();
            return modelShown && panel ? panel->property("filterField").value<QObject *>() : nullptr;
        };
        if (!waitFor([&] { return filterField() != nullptr; }, 30000)) {
            errorStream() << "The workspace's filter field is not there\n";
            return 1;
        }
        filterField()->setProperty("text", parser.value(searchOption));
    } else if (parser.isSet(searchOption)) {
        QObject *screen = shownScreen(window);
        auto *bar = screen ? screen->property("searchBar").value<QObject *>() : nullptr;
        auto *field = bar ? bar->property("field").value<QObject *>() : nullptr;
        if (!field || !waitFor([&program] { return program.logDownloader()->producerList()->count() > 0; }, 30000)) {
            errorStream() << "The Data Grabber's search bar is not there\n";
            return 1;
        }
        field->setProperty("text", parser.value(searchOption));
    }
    if (parser.isSet(exportDialogOption) && !openExportDialog(window))
        return 1;
    if (parser.isSet(importDialogOption)
        && !openImportDialog(window, parser.value(importDialogOption), parser.isSet(importEnterOption),
                             parser.isSet(undecodableBinaryOption)))
        return 1;
    if (parser.isSet(firmwareDialogOption)
        && !openFirmwareDialog(window, parser.value(firmwareDialogOption), parser.isSet(firmwareEnterOption)))
        return 1;
    if (parser.isSet(allVariablesOption)) {
        const auto allButton = [window] { return window->findChild<QObject *>(QStringLiteral("allVariables")); };
        if (!waitFor([&] { return allButton() != nullptr; }, 20000)) {
            errorStream() << "The workspace's list did not appear\n";
            return 1;
        }
        allButton()->setProperty("checked", true);
    }

    if (parser.isSet(notificationsOption)) {
        // The modal notification opens the popup.
        const auto popupOpened = [window] {
            const auto *menu = window->property("applicationMenu").value<QObject *>();
            const auto *frame = menu ? menu->property("notificationFrame").value<QObject *>() : nullptr;
            return frame && frame->property("opened").toBool();
        };
        if (!waitFor(popupOpened, 60000)) {
            errorStream() << "The notification popup did not open\n";
            return 1;
        }
    }
    if (parser.isSet(openNotificationsOption)) {
        const auto *menu = window->property("applicationMenu").value<QObject *>();
        auto *frame = menu ? menu->property("notificationFrame").value<QObject *>() : nullptr;
        if (!frame || !QMetaObject::invokeMethod(frame, "open")) {
            errorStream() << "Could not open the notification popup\n";
            return 1;
        }
    }
    if (parser.isSet(typeOption)) {
        spin(500);
        typeText(window, parser.value(typeOption));
    }
    if (parser.isSet(pressKeysOption)) {
        spin(500);
        for (const QString &name : parser.value(pressKeysOption).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const QKeySequence sequence = QKeySequence::fromString(name.trimmed());
            if (sequence.count() != 1) {
                errorStream() << "Not a key: " << name << "\n";
                return 1;
            }
            pressKey(window, sequence[0].key(), {}, sequence[0].keyboardModifiers());
            spin(50);
        }
    }
    spin(parser.value(settleOption).toInt());
    if (parser.isSet(chartWritesOption)) {
        if (!writeChartProperties(selectedBoard(program.ostFactory()), parser.value(chartWritesOption)))
            return 1;
        spin(1000);
    }
    if (parser.isSet(typeUpperLimitOption)) {
        if (!typeUpperLimit(window, selectedBoard(program.ostFactory()), parser.value(typeUpperLimitOption)))
            return 1;
        spin(1000);
    }
    if (parser.isSet(sendParametersOption)) {
        // Rows of block parameters are on the list's third tab.
        if (QQuickItem *tabs = findItem(window->contentItem(), QStringLiteral("variableTabs")))
            tabs->setProperty("currentIndex", 2);
        if (!sendParameters(window, parser.value(sendParametersOption)))
            return 1;
        spin(1000);
    }
    if (parser.isSet(measureOption)) {
        if (!measurement)
            measurement = std::make_unique<PlotScreenMeasurement>(window, nullptr,
                                                                  WifiLinkSettings().localDatagramPort);
        measurement->run(parser.value(measureOption).toInt());
    }
    if (parser.isSet(firmwareUpdateOption)) {
        const Zelto *board = selectedBoard(program.ostFactory());
        DeviceUpdateEntry *entry = board ? program.hardwareUpdate()->entryFor(board->serialNumber()) : nullptr;
        if (!entry || !waitFor([entry] { return entry->updateState() == DeviceUpdateEntry::UpdateAvailable; }, 30000)) {
            errorStream() << "The board offers no firmware update\n";
            return 1;
        }
        entry->startUpdate();
        // The progress moves in whole percents: the board has to take some tens of the
        // image's chunks before it shows.
        if (!waitFor(
                [entry] {
                    return entry->updateState() == DeviceUpdateEntry::UploadingFirmware && entry->updateProgress() > 0;
                },
                60000)) {
            errorStream() << "The firmware did not get under way within 60 s (state " << int(entry->updateState())
                          << ", progress " << entry->updateProgress() << ")\n";
            return 1;
        }
        AppBinaryManager *manager = program.appBinaryManager();
        AppFile *file = manager->appFiles()->count() > 0 ? manager->appFiles()->at(0) : nullptr;
        if (!file) {
            errorStream() << "There is no binary to upload\n";
            return 1;
        }
        file->flashAppFile();
        // Opened to its reason, as a user reading why leaves it.
        AbstractNotification *refusal = nullptr;
        const auto refused = [&refusal] {
            for (AbstractNotification *notification : ErrorHandler::instance()->getNotificationList())
                if (notification->getTitle() == QLatin1String("Model not uploaded"))
                    refusal = notification;
            return refusal != nullptr;
        };
        const auto *menu = window->property("applicationMenu").value<QObject *>();
        auto *frame = menu ? menu->property("notificationFrame").value<QObject *>() : nullptr;
        if (!waitFor(refused, 10000) || manager->isUploading() || !frame || !QMetaObject::invokeMethod(frame, "open")) {
            errorStream() << "The binary's upload was not refused, or the notifications cannot be shown\n";
            return 1;
        }
        refusal->setExpanded(true);
        spin(500);
    }
    if (parser.isSet(uploadOption)) {
        AppBinaryManager *manager = program.appBinaryManager();
        AppFile *file = manager->appFiles()->count() > 0 ? manager->appFiles()->at(0) : nullptr;
        if (!file) {
            errorStream() << "There is no binary to upload\n";
            return 1;
        }
        file->flashAppFile();
        const QDeadlineTimer deadline(60000);
        while (!(file->getUpdateProgress() > 0.3f && file->getUpdateProgress() < 0.9f) && !deadline.hasExpired())
            spin(20);
        if (deadline.hasExpired()) {
            errorStream() << "The upload did not get under way within 60 s\n";
            return 1;
        }
        spin(100);
    }
    if (parser.isSet(uploadDoneOption)) {
        AppBinaryManager *manager = program.appBinaryManager();
        AppFile *file = manager->appFiles()->count() > 0 ? manager->appFiles()->at(0) : nullptr;
        Zelto *board = selectedBoard(program.ostFactory());
        if (!file || !board) {
            errorStream() << "There is no binary to upload, or no board\n";
            return 1;
        }
        const QString before = board->versionApp();
        file->flashAppFile();
        if (!waitFor([&] { return !file->isUploading() && board->versionApp() != before; }, 60000)) {
            errorStream() << "The board did not report the uploaded application within 60 s\n";
            return 1;
        }
    }
    if (parser.isSet(askOption)) {
        const bool closing = parser.value(askOption) == QLatin1String("close");
        auto *board = qobject_cast<QObject *>(selectedBoard(program.ostFactory()));
        if (closing)
            window->close();
        else if (!board
                 || !QMetaObject::invokeMethod(window, "disconnectBoard", Q_ARG(QVariant, QVariant::fromValue(board))))
            errorStream() << "Could not press Disconnect Wi-Fi\n";
        const auto *question = window->property(closing ? "closeQuestion" : "disconnectQuestion").value<QObject *>();
        if (!question || !waitFor([question] { return question->property("opened").toBool(); }, 10000)) {
            errorStream() << "The question was not asked\n";
            return 1;
        }
        spin(500);
    }
    if (parser.isSet(runningPromptOption)) {
        AppBinaryManager *manager = program.appBinaryManager();
        Zelto *board = selectedBoard(program.ostFactory());
        AppFile *file = manager->appFiles()->count() > 0 ? manager->appFiles()->at(0) : nullptr;
        if (!board || !file) {
            errorStream() << "There is no board or no binary to upload\n";
            return 1;
        }
        if (!board->appRunning())
            board->toggleAppState();
        if (!waitFor([board] { return board->appRunning(); }, 10000)) {
            errorStream() << "The board's application did not start\n";
            return 1;
        }
        file->flashAppFile();
        if (manager->uploadFlowState() != UploadFlow::WaitingForStop) {
            errorStream() << "The binary list did not ask to stop the application\n";
            return 1;
        }
        if (parser.isSet(replacePromptOption)) {
            file->deleteAppFile();
            if (manager->appFiles()->count() < 2 || manager->notificationKey() != 0) {
                errorStream() << "The prompt of the deleted binary stayed\n";
                return 1;
            }
            manager->appFiles()->at(0)->flashAppFile();
            manager->appFiles()->at(1)->flashAppFile();
            if (manager->uploadFlowState() != UploadFlow::WaitingForStop
                || manager->pendingAppFile() != manager->appFiles()->at(1)) {
                errorStream() << "The last binary did not take the prompt\n";
                return 1;
            }
        }
        if (parser.isSet(dropBoardOption)) {
            program.ostFactory()->setSelectedDevice(nullptr);
            if (!waitFor([manager] { return !manager->board() && manager->notificationKey() == 0; }, 5000)) {
                errorStream() << "The prompt stayed without its board\n";
                return 1;
            }
            // The popup went with the modal prompt; the notification that took its place is shown.
            const auto *menu = window->property("applicationMenu").value<QObject *>();
            auto *frame = menu ? menu->property("notificationFrame").value<QObject *>() : nullptr;
            if (!frame || !QMetaObject::invokeMethod(frame, "open")) {
                errorStream() << "Could not open the notification popup\n";
                return 1;
            }
        }
        spin(500);
    }
    if (parser.isSet(scrollToEndOption)) {
        QQuickItem *view = findItem(window->contentItem(), parser.value(scrollToEndOption));
        if (!view || !view->property("contentY").isValid()) {
            errorStream() << "No view is named " << parser.value(scrollToEndOption) << "\n";
            return 1;
        }
        const qreal end = view->property("contentHeight").toReal() - view->height();
        view->setProperty("contentY", std::max<qreal>(0, end));
        spin(500);
    }
    if (parser.isSet(hoverOption)) {
        QQuickItem *item = findItem(window->contentItem(), parser.value(hoverOption));
        if (!item) {
            errorStream() << "No item is named " << parser.value(hoverOption) << "\n";
            return 1;
        }
        const QPointF middle = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        // Two moves: the first enters the window, the second the item.
        for (const QPointF at : {middle - QPointF(1, 1), middle}) {
            QMouseEvent move(QEvent::MouseMove, at, window->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                             Qt::NoModifier);
            QCoreApplication::sendEvent(window, &move);
            spin(50);
        }
        // Tool tips show after a second of rest, and fade in.
        spin(2000);
    }
    int status = 0;
    if (parser.isSet(idleTourOption)) {
        IdleTour tour(window, parser.value(idleTourOption).toInt(), parser.value(idleLogsOption).toInt());
        if (!tour.run())
            status = 4;
    }
    if (parser.isSet(repeatTourOption)) {
        RepeatTour::Settings settings;
        settings.cycles = std::max(1, parser.value(repeatTourOption).toInt());
        settings.actions = parser.value(repeatActionsOption).split(',', Qt::SkipEmptyParts);
        settings.exportFolder = QDir::temp().filePath(QStringLiteral("repeat-export"));
        settings.boardImage = QDir::temp().filePath(QStringLiteral("repeat_check.elf"));
        settings.boardAddress = qEnvironmentVariable("HALVORA_BOARD_ADDRESS", QStringLiteral("127.0.0.2"));
        if (!writeBoardImage(settings.boardImage, 64 << 10)) {
            errorStream() << "Could not write " << settings.boardImage << "\n";
            return 1;
        }
        RepeatTour tour(program, window, settings);
        bool goalMet = false;
        if (!tour.run(&goalMet))
            return 1;
        if (!goalMet)
            status = 4;
    }
    QStringList unmadeRows;
    waitFor(
        [&] {
            unmadeRows = tour::logRowsWithoutContents(window->contentItem());
            return unmadeRows.isEmpty();
        },
        10000);
    for (const QString &name : std::as_const(unmadeRows))
        errorStream() << "A log row shows nothing of its log: " << name << "\n";
    if (!unmadeRows.isEmpty())
        status = 5;
    const QImage picture = window->grabWindow();
    if (parser.isSet(smallTextOption)) {
        const QStringList small = smallTexts(window->contentItem(), parser.value(smallTextOption).toDouble());
        for (const QString &text : small)
            errorStream() << "Text under " << parser.value(smallTextOption) << " px: " << text << "\n";
        if (!small.isEmpty())
            status = 3;
    }
    QDir().mkpath(QFileInfo(output).absolutePath());
    if (picture.isNull() || !picture.save(output, "PNG")) {
        errorStream() << "Could not write " << output << "\n";
        return 1;
    }
    return status;
}
