#include "BoardControlChannel.h"
#include "BoardSimulator.h"
#include "DeviceUpdateEntry.h"
#include "HardwareUpdate.h"
#include "OstFactory.h"
#include "RenderingSetup.h"
#include "SampleFirmwareRelease.h"
#include "SimulatorDataLink.h"
#include "StoragePeer.h"
#include "main_Application.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <qpa/qwindowsysteminterface.h>

#include <chrono>
#include <functional>

// halvora-updates-screenshot <folder>
//
// The device updates screen in the program's main window, before, during and after the
// firmware update of a simulated board: the maker's storage is a storage peer with a
// newer operating system for the board (encrypted by `openssl enc`), the board is
// plugged in over an in-process link and restarts after the upload, then checks its new
// image until told it is verified, reporting no time left. Saves device-updates-before.png,
// device-updates-during.png, device-updates-close-question.png (the window asked to
// close during the update), device-updates-verifying.png and device-updates-after.png.
namespace {

const QString kPage = QStringLiteral("qrc:/StagingTools/HardwareUpdate/GUI/HardwareUpdates.qml");
// As often as USB discovery looks at the bus.
constexpr std::chrono::milliseconds kBusLookInterval{1000};

QTextStream &errorStream()
{
    static QTextStream stream(stderr);
    return stream;
}

void spin(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
    // The flow runs in loops of this kind only, each at the same level: objects the
    // program lets go of are deleted here, as the program's own event loop would.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

bool waitFor(const std::function<bool()> &condition, int milliseconds)
{
    const QDeadlineTimer deadline(milliseconds);
    while (!condition() && !deadline.hasExpired())
        spin(20);
    return condition();
}

QQuickItem *findNamed(QQuickItem *item, const QString &name)
{
    if (item->objectName() == name && item->isVisible())
        return item;
    for (QQuickItem *child : item->childItems())
        if (QQuickItem *found = findNamed(child, name))
            return found;
    return nullptr;
}

} // namespace

int main(int argc, char *argv[])
{
    halvora::startup::prepareRendering();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Halvora Lab"));
    QApplication::setOrganizationName(QStringLiteral("Ostrel"));
    if (QCoreApplication::arguments().size() != 2) {
        errorStream() << "usage: halvora-updates-screenshot <folder>\n";
        return 2;
    }
    const QDir output(QCoreApplication::arguments().at(1));
    QDir().mkpath(output.path());

    // Zelto 1.0 (ZeltoOS 1.2.0, ZeltoWireless 2.0.0) and 1.1 (ZeltoOS 1.3.0).
    QTemporaryDir storage;
    SampleFirmwareRelease::Board release;
    release.operatingSystemVersion = QStringLiteral("1.2.0");
    release.wirelessVersion = QStringLiteral("2.0.0");
    QString error;
    if (!storage.isValid() || !SampleFirmwareRelease::publish(storage.path(), release, &error)) {
        errorStream() << "Could not make the storage's files: " << error << "\n";
        return 1;
    }
    StoragePeer peer(storage.path());
    if (!peer.start()) {
        errorStream() << "The storage peer did not start\n";
        return 1;
    }
    qputenv("HALVORA_DOWNLOAD_STORAGE", peer.baseUrl().toString().toUtf8());

    BoardSettings settings;
    settings.serialNumber = "ZT000042";
    settings.extendedDeviceType = 0;
    settings.restartAfterUpdate = std::chrono::milliseconds(1500);
    BoardSimulator board(settings);
    BoardControlState &state = static_cast<BoardControlChannel *>(board.channel(1))->state();
    state.firmwareVersion = "1.2.0";
    state.espVersion = "2.0.0";
    // The new image's check goes on until the picture of it is taken; once back, the
    // board's reports give no time left to measure the check by.
    state.verificationRunning = true;
    QObject::connect(&board, &BoardSimulator::restarted, &board, [&state] { state.remainingTimeMs = 0; });

    // Plugged in as USB discovery does it: a link the program lets go of (the board
    // restarted, or did not tell who it is in time on a busy machine) is found again
    // at the next look at the bus. Declared before the program, whose links go with it.
    QPointer<SimulatorDataLink> link;
    std::function<void()> plug;

    main_Application program(nullptr, &application);
    if (!program.load(main_Application::mainWindowUrl()))
        return 1;
    auto *window = qobject_cast<QQuickWindow *>(program.engine().rootObjects().constFirst());
    auto *viewStack = window ? window->findChild<QObject *>(QStringLiteral("viewStack")) : nullptr;
    if (!viewStack) {
        errorStream() << "The main window has no view stack\n";
        return 1;
    }
    plug = [&] {
        if (link || board.isRestarting())
            return;
        link = new SimulatorDataLink(AbstractDataLink::USB, &board);
        program.ostFactory()->createPendingDevice(link);
        // After the hand-over: the device's link manager drops the link's earlier
        // listeners to its end.
        QObject::connect(link, &QObject::destroyed, &board,
                         [&] { QTimer::singleShot(kBusLookInterval, &board, [&] { plug(); }); });
    };
    QObject::connect(&board, &BoardSimulator::restarted, &board, [&] { plug(); });
    plug();
    viewStack->setProperty("moduleURI", QString());
    viewStack->setProperty("source", kPage);

    HardwareUpdate *updates = program.hardwareUpdate();
    const auto entry = [&]() -> DeviceUpdateEntry * { return updates->entryFor(QStringLiteral("ZT000042")); };
    const auto save = [&](const QString &name) {
        spin(800);
        const QString path = output.filePath(name);
        if (!window->grabWindow().save(path, "PNG")) {
            errorStream() << "Could not write " << path << "\n";
            return false;
        }
        QTextStream(stdout) << path << "\n";
        return true;
    };

    // The waits are generous: under the sanitizer on a loaded machine the window and the
    // storage take tens of seconds, and a fault never gets there at all.
    if (!waitFor([&] { return entry() && entry()->updateState() == DeviceUpdateEntry::UpdateAvailable; }, 180000)) {
        errorStream() << "The board's update was not offered\n";
        return 1;
    }
    if (!save(QStringLiteral("device-updates-before.png")))
        return 1;

    // The user presses the button.
    QQuickItem *button = findNamed(window->contentItem(), QStringLiteral("updateButton"));
    if (!button || !QMetaObject::invokeMethod(button, "clicked")) {
        errorStream() << "The update button is not there\n";
        return 1;
    }
    if (!waitFor([&] { return entry() && entry()->updateProgress() >= 0.3f; }, 300000)) {
        errorStream() << "The upload did not get going\n";
        return 1;
    }
    if (!save(QStringLiteral("device-updates-during.png")))
        return 1;

    // The window manager's close button while the update runs: the window asks first,
    // and the update goes on when the user keeps the program.
    QWindowSystemInterface::handleCloseEvent(window);
    auto *question = window->property("closeQuestion").value<QObject *>();
    if (!waitFor([&] { return !window->isVisible() || (question && question->property("opened").toBool()); }, 60000)
        || !window->isVisible()) {
        errorStream() << "Closing the window during the firmware update did not ask first\n";
        return 1;
    }
    if (!save(QStringLiteral("device-updates-close-question.png")))
        return 1;
    QMetaObject::invokeMethod(question, "reject");
    if (!waitFor([&] { return !question->property("visible").toBool(); }, 30000) || !window->isVisible()) {
        errorStream() << "Keeping the program did not keep the window\n";
        return 1;
    }

    if (!waitFor([&] { return entry() && entry()->updateState() == DeviceUpdateEntry::VerifyingUpdate; }, 300000)) {
        errorStream() << "The board did not come back to check its new firmware\n";
        return 1;
    }
    if (!save(QStringLiteral("device-updates-verifying.png")))
        return 1;
    state.verificationRunning = false;
    state.firmwareVerified = true;

    if (!waitFor(
            [&] {
                return entry() && entry()->updateState() == DeviceUpdateEntry::NoUpdateAvailable
                       && entry()->currentFwVersion() == QLatin1String("1.1");
            },
            300000)) {
        errorStream() << "The board did not come back with its new firmware\n";
        return 1;
    }
    return save(QStringLiteral("device-updates-after.png")) ? 0 : 1;
}
