#include "AppBinTools.h"
#include "AppBinaryManager.h"
#include "AppFile.h"
#include "BoardControlChannel.h"
#include "BoardSimulator.h"
#include "BoardUpdateService.h"
#include "ErrorHandler.h"
#include "FakeUsbBackend.h"
#include "InProcessFactorySettings.h"
#include "OstFactory.h"
#include "RegisteredTest.h"
#include "SimulatorDataLink.h"
#include "UploadFlow.h"
#include "Zelto.h"

#include "support/AppFileBytes.h"
#include "support/BinaryListRig.h"
#include "support/Readelf.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <vector>

using namespace std::chrono_literals;

namespace {

const QString kLostTitle = QStringLiteral("Binary flashing failed");
// A board that leaves while a prompt still waits: nothing had been flashed.
const QString kNotUploadedTitle = QStringLiteral("Model not uploaded");
const QString kLostOnDevboard =
    QStringLiteral("The connection to the Zelto Development board (SIM-A) was lost before the new model was uploaded.");
const QString kVerificationTitle = QStringLiteral("Zelto Development board (SIM-A) firmware not verified");

OstFactorySettings factorySettings(std::chrono::milliseconds statusPoll = 50ms)
{
    static FakeUsbBackend emptyBus;
    OstFactorySettings settings = inProcessFactorySettings(&emptyBus);
    settings.board.statusPollInterval = statusPoll;
    return settings;
}

// The binary list beside the device factory, as the program wires them, and any
// number of simulated boards behind in-process links, plugged in and out at will.
struct FlowRig : BinaryListRig
{
    OstFactory factory{nullptr, factorySettings()};
    std::vector<std::unique_ptr<BoardSimulator>> simulators;

    // statusPoll: how often the boards are asked for their status.
    explicit FlowRig(std::chrono::milliseconds statusPoll = 50ms)
        : factory(nullptr, factorySettings(statusPoll))
    {
        QObject::connect(&factory, &OstFactory::ActiveDeviceChanged, manager.get(), &AppBinaryManager::setDevice);
    }
    ~FlowRig() { manager.reset(); }

    // extendedType 12 is the development board, 17 the Zelto CES.
    BoardSimulator *simulator(const QByteArray &serial, int extendedType = 12)
    {
        BoardSettings settings;
        settings.serialNumber = serial;
        settings.extendedDeviceType = extendedType;
        settings.heartbeatInterval = 20ms;
        simulators.push_back(std::make_unique<BoardSimulator>(settings));
        control(simulators.back().get()).wifiAddress = BoardControlState::wifiAddressRecord(0);
        return simulators.back().get();
    }
    static BoardControlState &control(BoardSimulator *simulator)
    {
        return static_cast<BoardControlChannel *>(simulator->channel(1))->state();
    }
    static BoardUpdateService *updates(BoardSimulator *simulator)
    {
        return static_cast<BoardUpdateService *>(simulator->channel(BoardUpdateService::Number));
    }
    static bool nothingUploadedTo(BoardSimulator *simulator)
    {
        return updates(simulator)->uploads().isEmpty() && updates(simulator)->seedRequests() == 0;
    }

    Zelto *boardNamed(const QByteArray &serial) const
    {
        for (Zelto *board : factory.deviceList())
            if (board->serialNumber() == QString::fromLatin1(serial))
                return board;
        return nullptr;
    }
    // Plugs the board in and waits until it is connected; the factory selects it when
    // no other board is selected.
    QPointer<Zelto> plug(BoardSimulator *simulator)
    {
        const QByteArray serial = simulator->settings().serialNumber;
        factory.createPendingDevice(new SimulatorDataLink(AbstractDataLink::USB, simulator));
        if (!QTest::qWaitFor([&] { return boardNamed(serial) && boardNamed(serial)->isConnected(); }, 10000))
            return nullptr;
        return boardNamed(serial);
    }
    // Plugs the board in and waits until the binary list knows it as the selected board.
    QPointer<Zelto> plugSelected(BoardSimulator *simulator)
    {
        QPointer<Zelto> board = plug(simulator);
        if (!board || !QTest::qWaitFor([&] { return board && manager->board() == board; }, 10000))
            return nullptr;
        return board;
    }
    // The board falls silent and is lost; it may be plugged in again afterwards.
    bool unplug(BoardSimulator *simulator)
    {
        QPointer<Zelto> board = boardNamed(simulator->settings().serialNumber);
        simulator->settings().silent = true;
        const bool gone = QTest::qWaitFor([&] { return !board && !manager->board(); }, 10000);
        simulator->settings().silent = false;
        return gone;
    }

    // Pushes a fixture ELF file as an upload link does; the binary it adds to the list, or null.
    AppFile *pushLink(const QString &elf, const QString &version, const QString &buildId)
    {
        const int before = count();
        manager->pushElfBinaryFromUri(elfFixture(elf + QStringLiteral(".elf")), version, buildId, QString());
        if (!importsDone() || count() != before + 1)
            return nullptr;
        return at(count() - 1);
    }

    bool push()
    {
        manager->pushElfBinaryFromUri(elfFixture(QStringLiteral("appinfo.elf")), QStringLiteral("1.0"),
                                      QStringLiteral("b1"), QString());
        return importsDone() && count() == 1;
    }

    // A board whose firmware check goes on until the test ends it, reporting the given
    // boot time-out and remaining time (ms).
    BoardSimulator *verifyingSimulator(int bootTimeout, int remaining)
    {
        BoardSimulator *board = simulator("SIM-A");
        BoardControlState &state = control(board);
        state.firmwareVerified = false;
        state.verificationRunning = true;
        state.bootTimeoutMs = bootTimeout;
        state.remainingTimeMs = remaining;
        return board;
    }
    // Waits until the binary list has taken `count` more firmware reports of the board.
    bool moreFirmwareReports(int count)
    {
        QSignalSpy reports(manager.get(), &AppBinaryManager::DeviceFirmwareVerified);
        return QTest::qWaitFor([&] { return reports.size() >= count; }, 10000);
    }

    static QStringList messages()
    {
        QStringList list;
        for (const AbstractNotification *notification : ErrorHandler::instance()->getNotificationList())
            list << notification->getMessage();
        return list;
    }
    static bool anyTitleStartsWith(const QString &start)
    {
        const QStringList list = titles();
        return std::any_of(list.cbegin(), list.cend(), [&](const QString &title) { return title.startsWith(start); });
    }
};

} // namespace

// The upload flow of the binary list against boards that come, go, come back and are
// replaced by others: each prompt belongs to the board it names and goes with it, its
// buttons reach that board only, and an upload whose board leaves says so.
class tst_UploadFlow : public QObject
{
    Q_OBJECT

private slots:
    void init() { ErrorHandler::instance()->clearNotifications(); }

    void promptGoesWithItsBoard_data()
    {
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("next");
        // The notification keys go on after this, as in a long run (0: from the start).
        QTest::addColumn<NotificationKey>("keysAfter");
        const QString verification = QStringLiteral("Zelto Development board (SIM-A) firmware not verified");
        const QString running = QStringLiteral("Application still running");
        const QString confirm = QStringLiteral("Upload model to Zelto Development board (SIM-A)");
        for (const QString &next : {QStringLiteral("another board"), QStringLiteral("the same board")}) {
            QTest::addRow("firmware not verified, then %s", qPrintable(next))
                << "verification" << verification << next << NotificationKey(0);
            QTest::addRow("application running, then %s", qPrintable(next))
                << "running" << running << next << NotificationKey(0);
            QTest::addRow("confirm, then %s", qPrintable(next)) << "confirm" << confirm << next << NotificationKey(0);
        }
        // Past 2^31 and 2^32 notifications (a day of a flood of board warnings), the
        // prompt's key still names it.
        QTest::addRow("confirm past 2^31 keys, then the same board")
            << "confirm" << confirm << "the same board" << NotificationKey((1ULL << 31) - 1);
        QTest::addRow("application running past 2^32 keys, then another board")
            << "running" << running << "another board" << NotificationKey((1ULL << 32) - 1);
    }
    // The board a prompt names leaves: the prompt is withdrawn with a notification that
    // says the model was not uploaded, titled so: nothing was flashed, so no flashing failed. Neither a verified board
    // that comes next nor the same board coming back brings a prompt back, and nothing is uploaded to either.
    void promptGoesWithItsBoard()
    {
        QFETCH(QString, prompt);
        QFETCH(QString, title);
        QFETCH(QString, next);
        QFETCH(NotificationKey, keysAfter);
        if (keysAfter != NoNotification)
            ErrorHandler::instance()->continueKeysAfter(keysAfter);
        FlowRig rig;
        BoardSimulator *first = rig.simulator("SIM-A");
        if (prompt == QLatin1String("verification")) {
            FlowRig::control(first).firmwareVerified = false;
            FlowRig::control(first).verificationRunning = true; // it stays unverified until told
            FlowRig::control(first).remainingTimeMs = 20000;
        } else if (prompt == QLatin1String("running")) {
            FlowRig::control(first).appStatus = 3;
        }
        if (prompt == QLatin1String("confirm")) {
            QVERIFY(rig.push()); // waits for a board, whose arrival asks for confirmation
            QVERIFY(rig.plugSelected(first));
        } else {
            QPointer<Zelto> board = rig.plugSelected(first);
            QVERIFY(board);
            QTRY_VERIFY(board->getFirmwareVersion() == QLatin1String("1.4.2"));
            QTRY_COMPARE(board->appRunning(), prompt == QLatin1String("running"));
            QVERIFY(rig.push());
        }
        QPointer<NotificationMsgProgressButton> shown = rig.prompt();
        QVERIFY(shown);
        QCOMPARE(shown->getTitle(), title);

        QVERIFY(rig.unplug(first));
        QTRY_VERIFY(!shown);
        QCOMPARE(rig.manager->uploadFlowState(), UploadFlow::Idle);
        QCOMPARE(rig.manager->notificationKey(), NoNotification);
        QVERIFY(!FlowRig::titles().contains(title));
        QCOMPARE(FlowRig::titles(), QStringList{kNotUploadedTitle});
        QCOMPARE(FlowRig::messages(), QStringList{kLostOnDevboard});

        BoardSimulator *comes = first;
        if (next == QLatin1String("another board"))
            comes = rig.simulator("SIM-CES", 17);
        // Ready for an upload this time.
        FlowRig::control(comes).firmwareVerified = true;
        FlowRig::control(comes).verificationRunning = false;
        FlowRig::control(comes).appStatus = 2;
        QPointer<Zelto> board = rig.plugSelected(comes);
        QVERIFY(board);
        QTRY_VERIFY(rig.manager->boardFirmwareVerified());
        QTRY_VERIFY(!board->appRunning());
        QTest::qWait(300);
        QVERIFY(!rig.prompt());
        QCOMPARE(rig.manager->uploadFlowState(), UploadFlow::Idle);
        QVERIFY(!FlowRig::anyTitleStartsWith(QStringLiteral("Upload model to")));
        QCOMPARE(FlowRig::titles(), QStringList{kNotUploadedTitle});
        QVERIFY(FlowRig::nothingUploadedTo(first));
        QVERIFY(FlowRig::nothingUploadedTo(comes));
        QVERIFY(!rig.at(0)->isUploading());
    }

    void verificationPromptWaitsForTheFirmware_data()
    {
        QTest::addColumn<int>("bootTimeout"); // ms, as the board reports them
        QTest::addColumn<int>("remaining");
        QTest::newRow("boot time-out 0 and remaining time 0") << 0 << 0;
        QTest::newRow("remaining time 0") << 30000 << 0;
        QTest::newRow("boot time-out 0") << 0 << 20000;
    }
    // A board whose unverified firmware reports no time to measure its check by has not
    // finished the check: the prompt stays, short of its end, for as long as the board
    // reports so; once the firmware is verified the upload is asked for as usual and
    // reaches the board.
    void verificationPromptWaitsForTheFirmware()
    {
        QFETCH(int, bootTimeout);
        QFETCH(int, remaining);
        FlowRig rig;
        BoardSimulator *simulator = rig.verifyingSimulator(bootTimeout, remaining);
        QPointer<Zelto> board = rig.plugSelected(simulator);
        QVERIFY(board);
        QTRY_VERIFY(board->getFirmwareVersion() == QLatin1String("1.4.2"));
        QVERIFY(rig.push());
        QPointer<NotificationMsgProgressButton> waiting = rig.prompt();
        QVERIFY(waiting);
        QCOMPARE(waiting->getTitle(), kVerificationTitle);

        QVERIFY(rig.moreFirmwareReports(5));
        QVERIFY2(waiting, qPrintable(QStringLiteral("the prompt went while the firmware was unverified; notices: [%1]")
                                         .arg(FlowRig::titles().join(QStringLiteral(", ")))));
        QCOMPARE(rig.manager->uploadFlowState(), UploadFlow::WaitingForVerification);
        QVERIFY(waiting->property("progress").toFloat() < 1.0f);
        QVERIFY(!waiting->property("buttonEnabled").toBool());
        QCOMPARE(FlowRig::titles(), QStringList{kVerificationTitle});
        QVERIFY(FlowRig::nothingUploadedTo(simulator));

        FlowRig::control(simulator).firmwareVerified = true;
        QTRY_COMPARE_WITH_TIMEOUT(rig.manager->uploadFlowState(), UploadFlow::ConfirmShown, 10000);
        QVERIFY(!waiting);
        rig.prompt()->buttonPressed();
        QTRY_COMPARE_WITH_TIMEOUT(FlowRig::updates(simulator)->uploads().size(), 1, 5000);
        QVERIFY(FlowRig::updates(simulator)->uploads().constFirst().accepted);
        QTRY_VERIFY(FlowRig::titles().contains(QStringLiteral("Uploading new model completed")));
        QVERIFY(!FlowRig::titles().contains(kNotUploadedTitle));
    }

    void verificationPromptEndsWithANotice_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<int>("bootTimeout"); // ms, as the board reports them
        QTest::addColumn<int>("remaining");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        const QString cancelled =
            QStringLiteral("The upload was cancelled before the Zelto Development board (SIM-A) firmware "
                           "was verified; the new model was not uploaded to it.");
        const QString unreadable =
            QStringLiteral("The Zelto Development board (SIM-A) could not report its firmware version, "
                           "so its firmware cannot be verified; the new model was not uploaded "
                           "to it.");
        const struct
        {
            const char *name;
            int bootTimeout;
            int remaining;
        } timings[] = {{"no times", 0, 0}, {"a third of the way", 30000, 20000}};
        for (const auto &timing : timings) {
            const auto row = [&](const char *ending, const QString &title, const QString &message) {
                QTest::addRow("%s, %s", ending, timing.name)
                    << QString::fromLatin1(ending) << timing.bootTimeout << timing.remaining << title << message;
            };
            row("closed by the user", QStringLiteral("Upload cancelled"), cancelled);
            row("notifications cleared", QStringLiteral("Upload cancelled"), cancelled);
            row("firmware version unreadable", kNotUploadedTitle, unreadable);
            row("firmware version unreadable before the push", kNotUploadedTitle, unreadable);
            row("board leaves", kNotUploadedTitle, kLostOnDevboard);
        }
    }
    // However the wait for the firmware check ends without an upload, one notice says
    // why the model was not uploaded; nothing reaches the board afterwards, also not
    // when its firmware is verified after all.
    void verificationPromptEndsWithANotice()
    {
        QFETCH(QString, ending);
        QFETCH(int, bootTimeout);
        QFETCH(int, remaining);
        QFETCH(QString, title);
        QFETCH(QString, message);
        FlowRig rig;
        BoardSimulator *simulator = rig.verifyingSimulator(bootTimeout, remaining);
        BoardControlState &control = FlowRig::control(simulator);
        const bool unreadableFirst = ending == QLatin1String("firmware version unreadable before the push");
        if (unreadableFirst)
            control.firmwareVersion = "FwVersionError";
        QPointer<Zelto> board = rig.plugSelected(simulator);
        QVERIFY(board);
        if (unreadableFirst) {
            QTRY_VERIFY(board->getFirmwareVersion().isEmpty());
            QCoreApplication::sendPostedEvents(); // the report reaches the binary list
            QVERIFY(rig.push());
            QVERIFY(!rig.prompt());
        } else {
            QTRY_VERIFY(board->getFirmwareVersion() == QLatin1String("1.4.2"));
            QVERIFY(rig.push());
            QPointer<NotificationMsgProgressButton> waiting = rig.prompt();
            QVERIFY(waiting);
            QCOMPARE(waiting->getTitle(), kVerificationTitle);
            QVERIFY(rig.moreFirmwareReports(3));
            QVERIFY2(waiting, "the prompt went while the firmware was unverified");

            if (ending == QLatin1String("closed by the user"))
                waiting->deleteSelf();
            else if (ending == QLatin1String("notifications cleared"))
                ErrorHandler::instance()->clearNotifications();
            else if (ending == QLatin1String("firmware version unreadable"))
                control.firmwareVersion = "FwVersionError";
            else
                QVERIFY(rig.unplug(simulator));
            QTRY_VERIFY_WITH_TIMEOUT(!waiting, 10000);
        }
        QTRY_COMPARE(FlowRig::titles(), QStringList{title});
        QCOMPARE(FlowRig::messages(), QStringList{message});
        QCOMPARE(rig.manager->uploadFlowState(), UploadFlow::Idle);
        QCOMPARE(rig.manager->notificationKey(), NoNotification);
        QVERIFY(!rig.manager->pendingAppFile());

        if (ending == QLatin1String("closed by the user") || ending == QLatin1String("notifications cleared")) {
            // A verified board is asked for its versions no more: the list has had its word.
            control.firmwareVerified = true;
            QTRY_VERIFY(rig.manager->boardFirmwareVerified());
        }
        QVERIFY(!rig.prompt());
        QCOMPARE(FlowRig::titles(), QStringList{title});
        QVERIFY(FlowRig::nothingUploadedTo(simulator));
        QVERIFY(!rig.at(0)->isUploading());
    }

    // "Stop app" stops the application of the board its prompt names and no other; the
    // confirm prompt that follows goes when another board is selected, and says why.
    void promptButtonsReachTheirBoardOnly()
    {
        FlowRig rig;
        BoardSimulator *first = rig.simulator("SIM-A");
        BoardSimulator *second = rig.simulator("SIM-B");
        FlowRig::control(first).appStatus = 3;
        FlowRig::control(second).appStatus = 3;
        QPointer<Zelto> firstBoard = rig.plugSelected(first);
        QVERIFY(firstBoard);
        QPointer<Zelto> secondBoard = rig.plug(second);
        QVERIFY(secondBoard);
        QCOMPARE(rig.manager->board(), firstBoard.data());
        QTRY_VERIFY(firstBoard->appRunning() && secondBoard->appRunning());
        QVERIFY(rig.push());
        QCOMPARE(rig.manager->uploadFlowState(), UploadFlow::WaitingForStop);

        rig.prompt()->buttonPressed();
        QTRY_COMPARE_WITH_TIMEOUT(rig.manager->uploadFlowState(), UploadFlow::ConfirmShown, 10000);
        QCOMPARE(FlowRig::control(first).appStatus, uint8_t(2));
        QCOMPARE(FlowRig::control(second).appStatus, uint8_t(3));
        QPointer<NotificationMsgProgressButton> confirm = rig.prompt();
        QCOMPARE(confirm->getTitle(), QStringLiteral("Upload model to Zelto Development board (SIM-A)"));

        rig.factory.setSelectedDevice(secondBoard);
        QTRY_VERIFY(!confirm);
        QCOMPARE(rig.manager->board(), secondBoard.data());
        QCOMPARE(rig.manager->uploadFlowState(), UploadFlow::Idle);
        QCOMPARE(FlowRig::titles(), QStringList{"Upload cancelled"});
        QCOMPARE(FlowRig::messages(),
                 QStringList{"The Zelto Development board (SIM-A) is no longer the selected device; the "
                             "new model was not uploaded to it."});
        QTest::qWait(300);
        QVERIFY(FlowRig::nothingUploadedTo(first));
        QVERIFY(FlowRig::nothingUploadedTo(second));
    }

    // The selected board is lost while another is connected: the factory selects the
    // other in its place, and the notice says that the connection was lost, not that
    // the user chose another board.
    void boardLostBesideAnotherIsNotSaidDeselected()
    {
        FlowRig rig;
        BoardSimulator *first = rig.simulator("SIM-A");
        BoardSimulator *second = rig.simulator("SIM-B");
        // Its application runs: the upload waits for it to stop.
        FlowRig::control(first).appStatus = 3;
        QPointer<Zelto> firstBoard = rig.plugSelected(first);
        QVERIFY(firstBoard);
        QPointer<Zelto> secondBoard = rig.plug(second);
        QVERIFY(secondBoard);
        QTRY_VERIFY(rig.manager->board() == firstBoard && rig.manager->boardFirmwareVerified()
                    && firstBoard->appRunning());
        QVERIFY(rig.push());
        QCOMPARE(rig.manager->uploadFlowState(), UploadFlow::WaitingForStop);

        first->settings().silent = true;
        QTRY_VERIFY_WITH_TIMEOUT(!firstBoard && rig.manager->board() == secondBoard.data(), 10000);
        QCOMPARE(FlowRig::titles(), QStringList{kNotUploadedTitle});
        QCOMPARE(FlowRig::messages(), QStringList{"The connection to the Zelto Development board (SIM-A) was lost "
                                                  "before the new model was uploaded."});
        QVERIFY(FlowRig::nothingUploadedTo(first));
        QVERIFY(FlowRig::nothingUploadedTo(second));
    }

    // Two boards of one kind connected: a model an upload link brings goes to the
    // selected board alone, and every notice names that board by its serial number.
    void linkUploadGoesToTheSelectedBoardAndNamesIt()
    {
        FlowRig rig;
        BoardSimulator *first = rig.simulator("SIM-A");
        BoardSimulator *second = rig.simulator("SIM-B");
        // Its application runs: the upload asks to stop it, then to confirm.
        FlowRig::control(second).appStatus = 3;
        QVERIFY(rig.plugSelected(first));
        QPointer<Zelto> secondBoard = rig.plug(second);
        QVERIFY(secondBoard);
        rig.factory.setSelectedDevice(secondBoard);
        QTRY_VERIFY(rig.manager->board() == secondBoard && rig.manager->boardFirmwareVerified()
                    && secondBoard->appRunning());
        QVERIFY(rig.push());
        QCOMPARE(rig.manager->uploadFlowState(), UploadFlow::WaitingForStop);
        rig.prompt()->buttonPressed();
        QTRY_COMPARE_WITH_TIMEOUT(rig.manager->uploadFlowState(), UploadFlow::ConfirmShown, 10000);
        QPointer<NotificationMsgProgressButton> confirm = rig.prompt();
        QCOMPARE(confirm->getTitle(), QStringLiteral("Upload model to Zelto Development board (SIM-B)"));

        confirm->buttonPressed();
        QTRY_COMPARE_WITH_TIMEOUT(FlowRig::updates(second)->uploads().size(), 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(
            FlowRig::messages().contains("The uploading process is finished. The Zelto Development "
                                         "board (SIM-B) will restart and load the new model."),
            10000);
        QVERIFY(FlowRig::nothingUploadedTo(first));
    }

    // The board of an "Application still running" prompt leaves and comes back with
    // its application still running: the old prompt is gone for good; the next upload
    // asks again, its "Stop app" stops the board that came back, the upload goes
    // through and no prompt is left behind.
    void boardComesBackToAFreshPrompt()
    {
        FlowRig rig;
        BoardSimulator *simulator = rig.simulator("SIM-A");
        FlowRig::control(simulator).appStatus = 3;
        QPointer<Zelto> board = rig.plugSelected(simulator);
        QVERIFY(board);
        QTRY_VERIFY(board->appRunning());
        QVERIFY(rig.push());
        QPointer<NotificationMsgProgressButton> stale = rig.prompt();
        QCOMPARE(stale->getTitle(), QStringLiteral("Application still running"));

        QVERIFY(rig.unplug(simulator));
        QTRY_VERIFY(!stale);
        board = rig.plugSelected(simulator);
        QVERIFY(board);
        QTRY_VERIFY(board->appRunning());
        QVERIFY(!rig.prompt());

        rig.at(0)->flashAppFile();
        QPointer<NotificationMsgProgressButton> running = rig.prompt();
        QVERIFY(running);
        QCOMPARE(running->getTitle(), QStringLiteral("Application still running"));
        running->buttonPressed();
        QTRY_COMPARE_WITH_TIMEOUT(rig.manager->uploadFlowState(), UploadFlow::ConfirmShown, 10000);
        QCOMPARE(FlowRig::control(simulator).appStatus, uint8_t(2));
        rig.prompt()->buttonPressed();
        QTRY_COMPARE_WITH_TIMEOUT(FlowRig::updates(simulator)->uploads().size(), 1, 5000);
        QVERIFY(FlowRig::updates(simulator)->uploads().constFirst().accepted);
        QTRY_VERIFY(FlowRig::titles().contains(QStringLiteral("Uploading new model completed")));
        // A success is news, not a warning.
        for (AbstractNotification *notification : ErrorHandler::instance()->getNotificationList())
            if (notification->getTitle() == QLatin1String("Uploading new model completed"))
                QCOMPARE(notification->getLevel(), halvora::ErrorLevel::Info);
        QVERIFY(!rig.prompt());
        QCOMPARE(FlowRig::titles().count(QStringLiteral("Application still running")), 0);
        QCOMPARE(FlowRig::titles().count(kNotUploadedTitle), 1); // the first prompt's withdrawal
        QCOMPARE(FlowRig::titles().count(kLostTitle), 0);
    }

    // An upload waits for the service of its board when the user selects another
    // board: it is cancelled, said so, and the other board's service does not take it.
    void waitingUploadStaysWithItsBoard()
    {
        FlowRig rig;
        BoardSimulator *first = rig.simulator("SIM-A");
        BoardSimulator *second = rig.simulator("SIM-B");
        FlowRig::control(first).faults.insert(ControlChannel::OpenCloseUpdateService, {-1, false, true});
        QVERIFY(rig.plugSelected(first));
        QPointer<Zelto> secondBoard = rig.plug(second);
        QVERIFY(secondBoard);
        QTRY_VERIFY(rig.manager->boardFirmwareVerified());
        QVERIFY(rig.push());
        QTRY_VERIFY_WITH_TIMEOUT(!rig.manager->updateChannel() && rig.at(0)->isUploading(), 5000);

        rig.factory.setSelectedDevice(secondBoard);
        QCOMPARE(rig.manager->board(), secondBoard.data());
        QCOMPARE(FlowRig::titles(), QStringList{"Upload cancelled"});
        QVERIFY(!rig.at(0)->isUploading());
        rig.manager->setVisibility(true); // the second board's service is opened
        QTRY_VERIFY(rig.manager->updateChannel());
        QTest::qWait(300);
        QVERIFY(FlowRig::nothingUploadedTo(second));
        QVERIFY(FlowRig::nothingUploadedTo(first));
    }

    void uploadWhoseBoardLeaves_data()
    {
        QTest::addColumn<QString>("upload");
        QTest::addColumn<bool>("reported"); // else it was accepted before the board left
        QTest::newRow("automatic upload under way") << "under way" << true;
        QTest::newRow("automatic upload waiting for the update service") << "waiting" << true;
        QTest::newRow("ready-made image under way") << "image" << true;
        QTest::newRow("automatic upload accepted") << "accepted" << false;
    }
    // An upload that the board had not accepted when it left is reported as not done,
    // once; nothing of it reaches the board when it comes back. One the board accepted
    // is not reported as lost.
    void uploadWhoseBoardLeaves()
    {
        QFETCH(QString, upload);
        QFETCH(bool, reported);
        FlowRig rig;
        BoardSimulator *simulator = rig.simulator("SIM-A");
        if (upload == QLatin1String("waiting"))
            FlowRig::control(simulator).faults.insert(ControlChannel::OpenCloseUpdateService, {-1, false, true});
        else if (upload != QLatin1String("accepted"))
            FlowRig::updates(simulator)->setFault(BoardUpdateService::Fault::Silent, 2); // of five chunks
        QVERIFY(rig.plugSelected(simulator));
        QTRY_VERIFY(rig.manager->boardFirmwareVerified());

        if (upload == QLatin1String("image")) {
            const QSharedPointer<QBuffer> image = AppBinTools().prepareBinary(elfFixture(QStringLiteral("appinfo.elf")),
                                                                              QStringLiteral("1.0"), 0, 0);
            QVERIFY(image);
            QSignalSpy progress(rig.manager.get(), &AppBinaryManager::UploadProgressUpdated);
            rig.manager->flashApbBinary(image);
            QTRY_VERIFY_WITH_TIMEOUT(!progress.isEmpty() && progress.constLast().at(0).toFloat() > 0, 5000);
        } else {
            QVERIFY(rig.push()); // uploaded at once: nothing stands in the way
            AppFile *file = rig.at(0);
            if (upload == QLatin1String("under way"))
                QTRY_VERIFY_WITH_TIMEOUT(file->getUpdateProgress() > 0, 5000);
            else if (upload == QLatin1String("waiting"))
                QTRY_VERIFY_WITH_TIMEOUT(!rig.manager->updateChannel() && file->isUploading(), 5000);
            else
                QTRY_VERIFY_WITH_TIMEOUT(!FlowRig::updates(simulator)->uploads().isEmpty() && !file->isUploading(),
                                         5000);
        }
        QVERIFY(!rig.prompt());
        ErrorHandler::instance()->clearNotifications();

        QVERIFY(rig.unplug(simulator));
        if (reported) {
            QCOMPARE(FlowRig::titles(), QStringList{kLostTitle});
            QCOMPARE(FlowRig::messages(), QStringList{kLostOnDevboard});
        } else {
            QVERIFY(FlowRig::titles().isEmpty());
        }
        if (upload != QLatin1String("image")) {
            QVERIFY(!rig.at(0)->isUploading());
            QCOMPARE(rig.at(0)->getUpdateProgress(), reported ? 0.0f : 1.0f);
        }

        // Back, and answering: what it had not taken is not sent now.
        FlowRig::control(simulator).faults.clear();
        FlowRig::updates(simulator)->setFault(BoardUpdateService::Fault::None);
        const qsizetype uploads = FlowRig::updates(simulator)->uploads().size();
        const int seeds = FlowRig::updates(simulator)->seedRequests();
        QVERIFY(rig.plugSelected(simulator));
        rig.manager->setVisibility(true); // the update service is opened
        QTRY_VERIFY(rig.manager->updateChannel());
        QTest::qWait(300);
        QCOMPARE(FlowRig::updates(simulator)->uploads().size(), uploads);
        QCOMPARE(FlowRig::updates(simulator)->seedRequests(), seeds);
        QCOMPARE(FlowRig::titles().count(kLostTitle), reported ? 1 : 0);
    }

    void deletedBinaryIsNotOffered_data()
    {
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("deletion");
        for (const char *prompt : {"connect device", "firmware not verified"}) {
            for (const char *deletion : {"delete local copy", "deleted from the folder", "remove all"})
                QTest::addRow("%s, %s", prompt, deletion)
                    << QString::fromLatin1(prompt) << QString::fromLatin1(deletion);
        }
    }
    // A binary deleted while its prompt waits takes the prompt with it, and the user is
    // told it was not uploaded; the board that arrives, or whose firmware is verified,
    // is asked about nothing and gets nothing, and no file is blamed for a corruption.
    void deletedBinaryIsNotOffered()
    {
        QFETCH(QString, prompt);
        QFETCH(QString, deletion);
        const bool connect = prompt == QLatin1String("connect device");
        FlowRig rig;
        BoardSimulator *simulator = connect ? rig.simulator("SIM-A") : rig.verifyingSimulator(30000, 20000);
        if (!connect) {
            QPointer<Zelto> board = rig.plugSelected(simulator);
            QVERIFY(board);
            QTRY_VERIFY(board->getFirmwareVersion() == QLatin1String("1.4.2"));
        }
        QVERIFY(rig.push());
        QPointer<NotificationMsgProgressButton> waiting = rig.prompt();
        QVERIFY(waiting);
        QCOMPARE(rig.manager->uploadFlowState(),
                 connect ? UploadFlow::WaitingForDevice : UploadFlow::WaitingForVerification);

        if (deletion == QLatin1String("delete local copy")) {
            rig.at(0)->deleteAppFile();
        } else if (deletion == QLatin1String("deleted from the folder")) {
            QVERIFY(QFile::remove(rig.at(0)->filePath()));
            rig.manager->handleFolderChanged();
        } else {
            rig.manager->removeAll();
        }
        QCOMPARE(rig.count(), 0);
        QTRY_VERIFY2_WITH_TIMEOUT(!waiting, "the prompt of the deleted binary stayed", 5000);
        QCOMPARE(FlowRig::titles(), QStringList{kNotUploadedTitle});
        QCOMPARE(FlowRig::messages(), QStringList{"appinfo (version 1.0) was deleted; it was not uploaded."});
        QCOMPARE(rig.manager->uploadFlowState(), UploadFlow::Idle);
        QVERIFY(!rig.manager->pendingAppFile());

        if (connect) {
            QVERIFY(rig.plugSelected(simulator));
        } else {
            FlowRig::control(simulator).firmwareVerified = true;
        }
        QTRY_VERIFY(rig.manager->boardFirmwareVerified());
        QTest::qWait(300);
        QVERIFY(!rig.prompt());
        QCOMPARE(FlowRig::titles(), QStringList{kNotUploadedTitle});
        QVERIFY(FlowRig::nothingUploadedTo(simulator));
    }

    void connectPromptEndsWithANotice_data()
    {
        QTest::addColumn<bool>("clearAll");
        QTest::newRow("CLEAR of the prompt") << false;
        QTest::newRow("notifications cleared") << true;
    }
    // Like the firmware prompt, the prompt that waits for a device says, when it is
    // cleared, that the model was not uploaded; the board that comes later gets nothing.
    void connectPromptEndsWithANotice()
    {
        QFETCH(bool, clearAll);
        FlowRig rig;
        BoardSimulator *simulator = rig.simulator("SIM-A");
        QVERIFY(rig.push());
        QPointer<NotificationMsgProgressButton> waiting = rig.prompt();
        QVERIFY(waiting);
        QCOMPARE(waiting->getTitle(), QStringLiteral("Connect device to upload model"));
        if (clearAll)
            ErrorHandler::instance()->clearNotifications();
        else
            waiting->deleteSelf();
        QTRY_VERIFY(!waiting);
        QTRY_COMPARE(FlowRig::titles(), QStringList{"Upload cancelled"});
        QCOMPARE(FlowRig::messages(), QStringList{"The upload was cancelled before a device was connected; the new "
                                                  "model was not uploaded."});
        QCOMPARE(rig.manager->uploadFlowState(), UploadFlow::Idle);

        QVERIFY(rig.plugSelected(simulator));
        QTRY_VERIFY(rig.manager->boardFirmwareVerified());
        QTest::qWait(300);
        QVERIFY(!rig.prompt());
        QCOMPARE(FlowRig::titles(), QStringList{"Upload cancelled"});
        QVERIFY(FlowRig::nothingUploadedTo(simulator));
    }

    void newerLinkReplacesAWaitingPrompt_data()
    {
        QTest::addColumn<QString>("waiting");
        QTest::newRow("connect device") << "connect";
        QTest::newRow("application still running") << "running";
        QTest::newRow("upload model to the board") << "confirm";
    }
    // A second link while the first one's prompt is unanswered: the prompt is about the
    // newer binary, named in it, and the older one is said not to be uploaded. Only the
    // newer binary reaches the board, once, and the board running it afterwards brings
    // no prompt back.
    void newerLinkReplacesAWaitingPrompt()
    {
        QFETCH(QString, waiting);
        FlowRig rig;
        BoardSimulator *simulator = rig.simulator("SIM-A");
        QPointer<Zelto> board;
        if (waiting == QLatin1String("running")) {
            FlowRig::control(simulator).appStatus = 3;
            board = rig.plugSelected(simulator);
            QVERIFY(board);
            QTRY_VERIFY(board->appRunning() && rig.manager->boardFirmwareVerified());
        }
        AppFile *older = rig.pushLink(QStringLiteral("two_segments"), QStringLiteral("1.0"), QStringLiteral("a1"));
        QVERIFY(older);
        if (waiting == QLatin1String("confirm")) {
            board = rig.plugSelected(simulator);
            QVERIFY(board);
            QCOMPARE(rig.manager->uploadFlowState(), UploadFlow::ConfirmShown);
            QTRY_VERIFY(rig.manager->boardFirmwareVerified());
        }
        QPointer<NotificationMsgProgressButton> first = rig.prompt();
        QVERIFY(first);
        QVERIFY2(first->getMessage().startsWith(QLatin1String("Model: two_segments (version 1.0)\n")),
                 qPrintable(first->getMessage()));
        const QString title = first->getTitle();

        AppFile *newer = rig.pushLink(QStringLiteral("appinfo"), QStringLiteral("2.0"), QStringLiteral("b2"));
        QVERIFY(newer);
        QTRY_VERIFY2(!first, "the older binary's prompt stayed");
        QPointer<NotificationMsgProgressButton> second = rig.prompt();
        QVERIFY(second);
        QCOMPARE(second->getTitle(), title);
        QVERIFY2(second->getMessage().startsWith(QLatin1String("Model: appinfo (version 2.0)\n")),
                 qPrintable(second->getMessage()));
        QCOMPARE(FlowRig::titles().count(kNotUploadedTitle), 1);
        QVERIFY(FlowRig::messages().contains(
            QStringLiteral("two_segments (version 1.0) was not uploaded; appinfo (version 2.0) took its place.")));

        if (waiting == QLatin1String("connect")) {
            board = rig.plugSelected(simulator);
            QVERIFY(board);
        } else if (waiting == QLatin1String("running")) {
            second->buttonPressed();
        }
        QTRY_COMPARE_WITH_TIMEOUT(rig.manager->uploadFlowState(), UploadFlow::ConfirmShown, 10000);
        QTRY_VERIFY(rig.manager->boardFirmwareVerified());
        QPointer<NotificationMsgProgressButton> confirm = rig.prompt();
        QVERIFY(confirm->getMessage().startsWith(QLatin1String("Model: appinfo (version 2.0)\n")));
        confirm->buttonPressed();
        QTRY_COMPARE_WITH_TIMEOUT(FlowRig::updates(simulator)->uploads().size(), 1, 5000);
        QVERIFY(FlowRig::updates(simulator)->uploads().constFirst().accepted);
        QCOMPARE(FlowRig::updates(simulator)->uploads().constFirst().image, BinaryListRig::expectedImage(newer));
        QTRY_VERIFY(FlowRig::titles().contains(QStringLiteral("Uploading new model completed")));
        QTRY_VERIFY_WITH_TIMEOUT(board->appRunning(), 10000); // the new model runs
        QTest::qWait(300);
        QVERIFY(!rig.prompt());
        QCOMPARE(rig.manager->uploadFlowState(), UploadFlow::Idle);
        QVERIFY(!FlowRig::titles().contains(QStringLiteral("Application still running")));
        QCOMPARE(FlowRig::updates(simulator)->uploads().size(), 1);
        QCOMPARE(FlowRig::updates(simulator)->seedRequests(), 1);
        QVERIFY(!older->isUploading());
        QCOMPARE(older->getUpdateProgress(), 0.0f);
        QCOMPARE(newer->getUpdateProgress(), 1.0f);
    }

    // Binaries that are only offered (automatic upload off) take each other's place in
    // the prompt without a word, and clearing it says nothing either: nobody asked for
    // their upload.
    void offeredBinariesReplaceEachOtherQuietly()
    {
        FlowRig rig;
        rig.manager->setAutoUpload(false);
        QVERIFY(rig.pushLink(QStringLiteral("two_segments"), QStringLiteral("1.0"), QStringLiteral("a1")));
        QVERIFY(rig.pushLink(QStringLiteral("appinfo"), QStringLiteral("2.0"), QStringLiteral("b2")));
        QVERIFY(rig.prompt());
        QVERIFY(rig.prompt()->getMessage().startsWith(QLatin1String("Model: appinfo (version 2.0)\n")));
        QCOMPARE(FlowRig::titles(), QStringList{"Connect device to upload model"});
        ErrorHandler::instance()->clearNotifications();
        QTRY_COMPARE(rig.manager->notificationKey(), NoNotification);
        QCOMPARE(rig.manager->uploadFlowState(), UploadFlow::Idle);
        QTest::qWait(100);
        QVERIFY(FlowRig::titles().isEmpty());
    }

    void uploadDuringAnUploadIsRefused_data()
    {
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        const QString underWay = QStringLiteral("two_segments (version 2.0) was not uploaded: an upload to the Zelto "
                                                "Development board (SIM-A) is under way. "
                                                "Upload it from the binary list once that upload has ended.");
        QTest::newRow("a second link") << "link" << kNotUploadedTitle << underWay;
        QTest::newRow("Upload of another row") << "row" << kNotUploadedTitle << underWay;
        QTest::newRow("an upload image")
            << "image"
            << "Could not upload .apb binary file"
            << "An upload to the Zelto Development board (SIM-A) is under way. Try again once "
               "it has ended.";
    }
    // One upload at a time: what comes while one runs is refused with a notice and
    // sends nothing; the running upload goes on to its end, which its row shows.
    void uploadDuringAnUploadIsRefused()
    {
        QFETCH(QString, second);
        QFETCH(QString, title);
        QFETCH(QString, message);
        FlowRig rig;
        BoardSimulator *simulator = rig.simulator("SIM-A");
        FlowRig::updates(simulator)->setFault(BoardUpdateService::Fault::Silent, 2); // of five chunks
        QVERIFY(rig.plugSelected(simulator));
        QTRY_VERIFY(rig.manager->boardFirmwareVerified());
        rig.manager->setAutoUpload(false);
        AppFile *running = rig.pushLink(QStringLiteral("appinfo"), QStringLiteral("1.0"), QStringLiteral("b1"));
        QVERIFY(running);
        AppFile *other = nullptr;
        if (second == QLatin1String("row")) {
            other = rig.pushLink(QStringLiteral("two_segments"), QStringLiteral("2.0"), QStringLiteral("a2"));
            QVERIFY(other);
        }
        running->flashAppFile();
        QTRY_VERIFY_WITH_TIMEOUT(running->getUpdateProgress() > 0, 5000);
        QVERIFY(rig.manager->property("uploading").toBool());
        QCOMPARE(FlowRig::updates(simulator)->seedRequests(), 1);
        QVERIFY(FlowRig::titles().isEmpty());

        if (second == QLatin1String("link")) {
            rig.manager->setAutoUpload(true);
            other = rig.pushLink(QStringLiteral("two_segments"), QStringLiteral("2.0"), QStringLiteral("a2"));
            QVERIFY(other);
        } else if (second == QLatin1String("row")) {
            other->flashAppFile();
        } else {
            rig.manager->flashApbBinary(AppBinTools().prepareBinary(elfFixture(QStringLiteral("two_segments.elf")),
                                                                    QStringLiteral("2.0"), 0, 0));
        }
        QTRY_COMPARE(FlowRig::titles(), QStringList{title});
        QCOMPARE(FlowRig::messages(), QStringList{message});
        // Upload pressed again for the binary being uploaded: that is the upload under way.
        running->flashAppFile();
        QTest::qWait(300);
        QCOMPARE(FlowRig::titles(), QStringList{title});
        QCOMPARE(FlowRig::updates(simulator)->seedRequests(), 1);
        QVERIFY(running->isUploading());
        QVERIFY(!rig.prompt());
        if (other) {
            QVERIFY(!other->isUploading());
            QCOMPARE(other->getUpdateProgress(), 0.0f);
        }

        // The board never answers: the upload ends, and its row with it.
        rig.manager->updateChannel()->setReplyLimit(200ms);
        QTRY_VERIFY_WITH_TIMEOUT(!running->isUploading(), 10000);
        QCOMPARE(running->getUpdateProgress(), 0.0f);
        QTRY_VERIFY(!rig.manager->property("uploading").toBool());
        QVERIFY(FlowRig::updates(simulator)->uploads().isEmpty());
    }

    // The board starts the model it was just given. An upload asked for right after,
    // before the board has reported its application again, waits for that report and
    // meets the running application with the "Stop app" prompt, as a later one does:
    // the board is not handed a model while its application runs.
    void uploadRightAfterTheLastWaitsForTheBoardsStatus()
    {
        // Status reports far apart, so that the second upload is asked for between two.
        FlowRig rig(3000ms);
        BoardSimulator *simulator = rig.simulator("SIM-A");
        QPointer<Zelto> board = rig.plugSelected(simulator);
        QVERIFY(board);
        QTRY_VERIFY_WITH_TIMEOUT(board->getAppRunningState() != ControlChannel::Unknown, 10000);
        QVERIFY(rig.pushLink(QStringLiteral("appinfo"), QStringLiteral("1.0"), QStringLiteral("b1")));
        QTRY_VERIFY_WITH_TIMEOUT(FlowRig::updates(simulator)->uploads().size() == 1 && !rig.manager->isUploading(),
                                 20000);
        QVERIFY(board->getAppRunningState() != ControlChannel::Running);

        QVERIFY(rig.pushLink(QStringLiteral("appinfo"), QStringLiteral("2.0"), QStringLiteral("b2")));
        QTRY_VERIFY_WITH_TIMEOUT((rig.prompt()
                                  && rig.prompt()->getTitle() == QLatin1String("Application still running"))
                                     || FlowRig::titles().contains(QStringLiteral("Upload binary failed")),
                                 10000);
        QVERIFY2(!FlowRig::titles().contains(QStringLiteral("Upload binary failed")),
                 qPrintable(FlowRig::messages().join(QLatin1String(" | "))));
        QCOMPARE(rig.manager->uploadFlowState(), UploadFlow::WaitingForStop);
        QCOMPARE(FlowRig::updates(simulator)->uploads().size(), 1);
        QCOMPARE(FlowRig::updates(simulator)->seedRequests(), 1);
    }

    // What goes to the board is the build that is listed: a listed file overwritten in
    // place is refused at its upload with the cause, nothing reaches the board, and the
    // list shows the file as it now is.
    void changedFileIsListedAgain_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("another header, same size") << QStringLiteral("header");
        QTest::newRow("another build, another size") << QStringLiteral("build");
    }
    void changedFileIsListedAgain()
    {
        QFETCH(QString, change);
        FlowRig rig;
        BoardSimulator *simulator = rig.simulator("SIM-A");
        QVERIFY(rig.plugSelected(simulator));
        QTRY_VERIFY(rig.manager->boardFirmwareVerified());
        rig.manager->setAutoUpload(false);
        AppFile *listed = rig.pushLink(QStringLiteral("appinfo"), QStringLiteral("1.0"), QStringLiteral("b1"));
        QVERIFY(listed);
        const QString path = listed->filePath();
        const QByteArray now = change == QLatin1String("header") ? changedVersion(path, "9.9") : otherBuild();
        QVERIFY(now.size() > 0);
        QCOMPARE(now.size() == QFileInfo(path).size(), change == QLatin1String("header"));
        QVERIFY(overwriteInPlace(path, now));

        listed->flashAppFile();
        QTRY_VERIFY_WITH_TIMEOUT(FlowRig::titles().contains(QStringLiteral("Binary flashing failed"))
                                     || FlowRig::updates(simulator)->seedRequests() > 0,
                                 10000);
        QVERIFY2(FlowRig::messages().contains(
                     QStringLiteral("appinfo (version 1.0) was not flashed: its file changed after it was listed. "
                                    "It is listed again as it is now; check it and upload it again.")),
                 qPrintable(FlowRig::messages().join(QLatin1String(" | "))));
        QVERIFY(!FlowRig::messages().contains(
            QStringLiteral("The binary could not be flashed due to a corruption of the file.")));
        QTRY_COMPARE(rig.count(), 1);
        QCOMPARE(rig.at(0)->filePath(), path);
        QCOMPARE(rig.at(0)->getAppVersionNumber(),
                 change == QLatin1String("header") ? QStringLiteral("9.9") : QStringLiteral("7.7"));
        QCOMPARE(rig.at(0)->getFileSizeBytes(), now.size());
        QTest::qWait(200);
        QVERIFY(FlowRig::nothingUploadedTo(simulator));
        QVERIFY(!rig.manager->isUploading());
    }

    // A listed file overwritten in place by another program shows in the list as it now
    // is, without a rescan asked for.
    void overwriteInPlaceIsSeen()
    {
        FlowRig rig;
        rig.manager->setAutoUpload(false);
        AppFile *listed = rig.pushLink(QStringLiteral("appinfo"), QStringLiteral("1.0"), QStringLiteral("b1"));
        QVERIFY(listed);
        const QString path = listed->filePath();
        QVERIFY(overwriteInPlace(path, otherBuild()));
        QTRY_VERIFY_WITH_TIMEOUT(rig.count() == 1 && rig.at(0)->getAppVersionNumber() == QLatin1String("7.7"), 10000);
        QCOMPARE(rig.at(0)->filePath(), path);
    }

private:
    // The bytes of the application file at path with its application version replaced.
    static QByteArray changedVersion(const QString &path, const QByteArray &version)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QByteArray bytes = file.readAll();
        QByteArray field = version;
        field.resize(150, '\0');
        bytes.replace(360, 150, field);
        return bytes;
    }
    // A valid application file of another build (two segments, version 7.7).
    static QByteArray otherBuild()
    {
        QFile elf(elfFixture(QStringLiteral("two_segments.elf")));
        if (!elf.open(QIODevice::ReadOnly))
            return {};
        AppFileBytes::Fields fields;
        fields.firmwareNumber = 0;
        fields.targetTypeIndex = 0;
        fields.baseVersion = "7.7.0";
        fields.appVersion = "7.7";
        fields.appName = "appinfo";
        fields.buildId = "b7";
        return AppFileBytes::applicationFile(fields, elf.readAll());
    }
    // Writes over the file's own bytes, as a program that opens it for writing does.
    static bool overwriteInPlace(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
    }
};

HALVORA_TEST_GUILESS_MAIN(tst_UploadFlow)
#include "tst_UploadFlow.moc"
