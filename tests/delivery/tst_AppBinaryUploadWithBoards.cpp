#include "AppBinTools.h"
#include "AppBinaryManager.h"
#include "AppFile.h"
#include "BoardControlChannel.h"
#include "BoardUpdateService.h"
#include "CloseGuard.h"
#include "ErrorHandler.h"
#include "FakeUsbBackend.h"
#include "NetworkBoard.h"
#include "NetworkFactorySettings.h"
#include "OstFactory.h"
#include "RegisteredTest.h"
#include "WifiTestCertificates.h"
#include "Zelto.h"

#include "support/BinaryListRig.h"
#include "support/ExternalTools.h"
#include "support/Readelf.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;

namespace {

// The binary list of the program beside its device factory, and a simulated Wi-Fi
// board with TLS that the factory reaches over loopback sockets.
struct WifiUploadRig : BinaryListRig
{
    NetworkBoard board;
    FakeUsbBackend bus;
    std::unique_ptr<OstFactory> factory;
    QPointer<Zelto> zelto;

    static BoardSettings boardSettings()
    {
        BoardSettings settings;
        settings.serialNumber = "SN-APP";
        settings.heartbeatInterval = 50ms;
        return settings;
    }

    explicit WifiUploadRig(const WifiTestCertificates &certificates)
        : board(boardSettings(), NetworkBoard::networkSettings(certificates, true))
    {
    }
    ~WifiUploadRig()
    {
        manager.reset();
        factory.reset();
    }

    BoardControlState &control() { return static_cast<BoardControlChannel *>(board.simulator.channel(1))->state(); }
    BoardUpdateService *boardUpdates()
    {
        return static_cast<BoardUpdateService *>(board.simulator.channel(BoardUpdateService::Number));
    }

    // Starts the board, lets the factory find it and selects it; true once the binary
    // list knows the board and its verified firmware. A board that leaves an upload
    // message unanswered for `replyLimit` has dropped the upload.
    bool connectBoard(const WifiTestCertificates &certificates,
                      std::chrono::milliseconds replyLimit = SoftwareUpdate::DefaultReplyLimit)
    {
        QString error;
        if (!board.transport.start(&error)) {
            qWarning() << error;
            return false;
        }
        control().wifiAddress = BoardControlState::wifiAddressRecord(board.address().toIPv4Address());
        OstFactorySettings settings = networkFactorySettings(board, certificates, &bus);
        settings.board.updateReplyLimit = replyLimit;
        factory = std::make_unique<OstFactory>(nullptr, settings);
        QObject::connect(factory.get(), &OstFactory::ActiveDeviceChanged, manager.get(), &AppBinaryManager::setDevice);
        factory->insertNetworkOstDevice(board.address().toString());
        if (!QTest::qWaitFor(
                [this] { return !factory->deviceList().isEmpty() && factory->deviceList().first()->isConnected(); },
                20000))
            return false;
        zelto = factory->deviceList().first();
        factory->setSelectedDevice(zelto);
        return QTest::qWaitFor([this] { return manager->board() == zelto && manager->boardFirmwareVerified(); }, 5000);
    }

    // The board goes away and stays away: its links drop.
    bool loseBoard()
    {
        board.simulator.restart(std::chrono::hours(1));
        return QTest::qWaitFor([this] { return !manager->board(); }, 10000);
    }

    // What the board must receive for an upload image: the image, padded to whole words.
    static QByteArray padded(QByteArray image)
    {
        image.append(QByteArray((4 - image.size() % 4) % 4, '\0'));
        return image;
    }
    static QByteArray uploadImageOf(const QString &path, const QString &version, quint32 flags, qint32 offset)
    {
        const QSharedPointer<QBuffer> image = AppBinTools().prepareBinary(path, version, flags, offset);
        return image ? padded(image->data()) : QByteArray();
    }

    static QStringList messages()
    {
        QStringList list;
        for (const AbstractNotification *notification : ErrorHandler::instance()->getNotificationList())
            list << notification->getMessage();
        return list;
    }
};

} // namespace

// Uploads of application binaries to a simulated Wi-Fi board over loopback sockets:
// images of every linker layout arrive byte for byte, and an upload whose board falls
// silent or leaves always ends, and says so.
class tst_AppBinaryUploadWithBoards : public QObject
{
    Q_OBJECT

    QTemporaryDir m_folder;
    WifiTestCertificates m_certificates;

private slots:
    void initTestCase()
    {
        QVERIFY(m_folder.isValid());
        QString error;
        QVERIFY2(m_certificates.create(m_folder.path(), &error), qPrintable(error));
    }
    void init() { ErrorHandler::instance()->clearNotifications(); }

    void imageReachesTheBoard_data()
    {
        QTest::addColumn<QString>("elf");
        QTest::addColumn<int>("headerBytes"); // of the file, at the front of the first segment
        QTest::newRow("linked with a script") << "two_segments.elf" << 0;
        QTest::newRow("linked without a script: the ELF headers in the first segment") << "plain_link.elf" << 0x500;
    }
    // A binary pushed by a link is listed and uploaded; the board unscrambles it and
    // finds its size and checksum right.
    void imageReachesTheBoard()
    {
        QFETCH(QString, elf);
        QFETCH(int, headerBytes);
        WifiUploadRig rig(m_certificates);
        QVERIFY(rig.connectBoard(m_certificates));
        rig.manager->pushElfBinaryFromUri(elfFixture(elf), QStringLiteral("2.0.1"), QStringLiteral("b1"),
                                          QStringLiteral("Zelto_Development_Board"), 0x3);
        QVERIFY(rig.importsDone());
        QCOMPARE(rig.count(), 1);
        AppFile *file = rig.at(0);
        QTRY_COMPARE_WITH_TIMEOUT(rig.boardUpdates()->uploads().size(), 1, 10000);
        const BoardUpdateService::Upload upload = rig.boardUpdates()->uploads().constFirst();
        QCOMPARE(upload.kind, uint32_t(BoardUpdateService::ApplicationMessage));
        QVERIFY(upload.accepted);
        QCOMPARE(upload.image, WifiUploadRig::uploadImageOf(file->filePath(), file->getBaseAppVersionNumber(),
                                                            file->flags(), qint32(file->headerLength())));
        // The first segment's data follows the header and the two records, as it stands in the file.
        const QByteArray bytes = ExternalTools::readFile(elfFixture(elf));
        const Readelf::Segment first = Readelf::programHeaders(elfFixture(elf)).constFirst();
        QCOMPARE(upload.image.mid(52 + 32, qsizetype(first.fileSize)),
                 bytes.mid(qsizetype(first.offset), qsizetype(first.fileSize)));
        QCOMPARE(first.offset == 0, headerBytes > 0);
        QTRY_VERIFY(!file->isUploading());
        QCOMPARE(file->getUpdateProgress(), 1.0f);
        QTRY_VERIFY_WITH_TIMEOUT(rig.zelto->appRunning(), 5000);
        QVERIFY(!BinaryListRig::titles().contains(QStringLiteral("Binary flashing failed")));
    }

    // Once the board took the model, the program shows what the board runs: its new
    // version and build, and no longer the name of the application it ran before.
    void boardShowsWhatItRunsOnceTheUploadEnds()
    {
        WifiUploadRig rig(m_certificates);
        QVERIFY(rig.connectBoard(m_certificates));
        QTRY_COMPARE(rig.zelto->nameApp(), QString::fromLatin1(rig.control().appName));
        const QString before = rig.zelto->versionApp();
        QVERIFY(!before.isEmpty());
        rig.manager->pushElfBinaryFromUri(elfFixture(QStringLiteral("two_segments.elf")), QStringLiteral("3.1.4"),
                                          QStringLiteral("b1"), QStringLiteral("Zelto_Development_Board"), 0x3);
        QVERIFY(rig.importsDone());
        QTRY_COMPARE_WITH_TIMEOUT(rig.boardUpdates()->uploads().size(), 1, 10000);
        QVERIFY(rig.boardUpdates()->uploads().constFirst().accepted);
        const QString running = QString::fromLatin1(rig.control().extendedAppVersion);
        QVERIFY(running.startsWith(QStringLiteral("3.1.4-")));
        // The version and the build come in answers of their own, in either order.
        QTRY_COMPARE_WITH_TIMEOUT(rig.zelto->versionApp(), running, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(rig.zelto->buildID(), rig.control().buildId, 30000);
        QCOMPARE(rig.zelto->nameApp(), QString());
    }

    // The image of the ELF file behind the first member of an `ar` archive, sent as a
    // ready-made upload image.
    void imageFromAnArchiveReachesTheBoard()
    {
        WifiUploadRig rig(m_certificates);
        QVERIFY(rig.connectBoard(m_certificates));
        const QSharedPointer<QBuffer> image = AppBinTools().prepareBinary(elfFixture(QStringLiteral("behind_image.a")),
                                                                          QStringLiteral("1.0"), 0, 0);
        QVERIFY(image);
        rig.manager->flashApbBinary(image);
        QTRY_COMPARE_WITH_TIMEOUT(rig.boardUpdates()->uploads().size(), 1, 10000);
        QVERIFY(rig.boardUpdates()->uploads().constFirst().accepted);
        QCOMPARE(rig.boardUpdates()->uploads().constFirst().image,
                 WifiUploadRig::uploadImageOf(elfFixture(QStringLiteral("two_segments.elf")), QStringLiteral("1.0"), 0,
                                              0));
    }

    // The close question and the refusal of a second upload count the same upload: one
    // that waits for the board's update service is under way for both; once sending,
    // the question tells how far it got.
    void uploadWaitingForTheBoardIsUnderWay()
    {
        WifiUploadRig rig(m_certificates);
        QVERIFY(rig.connectBoard(m_certificates));
        rig.boardUpdates()->setFault(BoardUpdateService::Fault::Silent, 2);
        const CloseGuard guard(nullptr, nullptr, rig.factory.get(), rig.manager->uploadFlow());
        QCOMPARE(guard.runningWork(), QStringList());
        QVERIFY(!rig.zelto->updateService());

        // An image of several chunks, so that the silent board leaves it half sent.
        auto image = QSharedPointer<QBuffer>::create();
        QVERIFY(image->open(QIODevice::ReadWrite));
        image->write(QByteArray(5000, 'm'));
        rig.manager->flashApbBinary(image);
        // Nothing sent yet: the board has still to open its update service.
        QVERIFY(rig.manager->isUploading());
        const QStringList waiting{
            QStringLiteral("Model upload to Zelto Development board (SN-APP): waiting for the board")};
        QCOMPARE(guard.runningWork(), waiting);
        QCOMPARE(guard.workOfBoard(QStringLiteral("SN-APP")), waiting);
        QCOMPARE(guard.workOfBoard(QStringLiteral("SN-OTHER")), QStringList());
        // A second image is refused for the upload the close question names.
        rig.manager->flashApbBinary(image);
        QCOMPARE(WifiUploadRig::messages(),
                 QStringList{QStringLiteral(
                     "An upload to the Zelto Development board (SN-APP) is under way. Try again once it has ended.")});

        QTRY_VERIFY_WITH_TIMEOUT(rig.zelto->updateService() && rig.zelto->updateService()->progressPercentage() > 0,
                                 10000);
        const QStringList sending = guard.runningWork();
        QCOMPARE(sending.size(), 1);
        QVERIFY2(sending.constFirst().startsWith(QStringLiteral("Model upload to Zelto Development board (SN-APP): "))
                     && sending.constFirst().endsWith(QLatin1Char('%')),
                 qPrintable(sending.constFirst()));

        QVERIFY(rig.loseBoard());
        QCOMPARE(guard.runningWork(), QStringList());
    }

    void uploadThatCannotGoOn_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("promptStays"); // else it is withdrawn
        QTest::addColumn<int>("replyLimit");   // ms the board may leave a message unanswered
        const QString lost = QStringLiteral("The connection to the Zelto Development board (SN-APP) was lost before "
                                            "the new model was uploaded.");
        QTest::newRow("board leaves before the upload is confirmed") << "leave"
                                                                     << "Model not uploaded" << lost << false << 60000;
        QTest::newRow("board leaves during the upload") << "leave mid-upload"
                                                        << "Binary flashing failed" << lost << false << 60000;
        // The user ended it: nothing was lost, and the notice says who ended it.
        const QString disconnected = QStringLiteral("You disconnected the Zelto Development board (SN-APP) before "
                                                    "the new model was uploaded; it was not uploaded.");
        QTest::newRow("user disconnects before the upload is confirmed")
            << "disconnect"
            << "Upload cancelled" << disconnected << false << 60000;
        QTest::newRow("user disconnects during the upload") << "disconnect mid-upload"
                                                            << "Upload cancelled" << disconnected << false << 60000;
        // The prompt stays, with its button for another try; the notice names the model
        // and the board.
        QTest::newRow("board stops acknowledging")
            << "silent"
            << "Upload binary failed"
            << "Uploading appinfo (version 1.0) to the Zelto Development board (SN-APP) failed due to a timeout. Try "
               "again."
            << true << 1500;
    }
    // An upload whose board goes silent or away ends with one notification that says
    // so; nothing is announced as completed and nothing waits for ever.
    void uploadThatCannotGoOn()
    {
        QFETCH(QString, ending);
        QFETCH(QString, title);
        QFETCH(QString, message);
        QFETCH(bool, promptStays);
        QFETCH(int, replyLimit);
        WifiUploadRig rig(m_certificates);
        rig.manager->pushElfBinaryFromUri(elfFixture(QStringLiteral("appinfo.elf")), QStringLiteral("1.0"),
                                          QStringLiteral("b1"), QString());
        QVERIFY(rig.importsDone());
        QCOMPARE(rig.manager->uploadFlowState(), UploadFlow::WaitingForDevice);
        QVERIFY(rig.connectBoard(m_certificates, std::chrono::milliseconds(replyLimit)));
        QCOMPARE(rig.manager->uploadFlowState(), UploadFlow::ConfirmShown);
        QPointer<NotificationMsgProgressButton> confirm = rig.prompt();
        QVERIFY(confirm);
        AppFile *file = rig.at(0);

        if (ending == QLatin1String("silent") || ending.endsWith(QLatin1String("mid-upload"))) {
            rig.boardUpdates()->setFault(BoardUpdateService::Fault::Silent, 2); // the image takes five chunks
            confirm->buttonPressed();
            QTRY_VERIFY_WITH_TIMEOUT(file->getUpdateProgress() > 0, 10000);
            QVERIFY(file->getUpdateProgress() < 1);
        }
        if (ending.startsWith(QLatin1String("leave")))
            QVERIFY(rig.loseBoard());
        if (ending.startsWith(QLatin1String("disconnect"))) {
            rig.zelto->deleteZelto();
            QTRY_VERIFY_WITH_TIMEOUT(!rig.manager->board(), 10000);
        }

        QTRY_VERIFY_WITH_TIMEOUT(BinaryListRig::titles().contains(title), 10000);
        QTest::qWait(300);
        QCOMPARE(BinaryListRig::titles().count(title), 1);
        QCOMPARE(WifiUploadRig::messages().count(message), 1);
        QVERIFY(!file->isUploading());
        QCOMPARE(file->getUpdateProgress(), 0.0f);
        QVERIFY(!BinaryListRig::titles().contains(QStringLiteral("Uploading new model completed")));
        QVERIFY(rig.boardUpdates()->uploads().isEmpty());
        QCOMPARE(bool(confirm), promptStays);
        if (promptStays) {
            QCOMPARE(rig.manager->uploadFlowState(), UploadFlow::ConfirmShown);
            QVERIFY(confirm->property("buttonEnabled").toBool());
            return;
        }
        QCOMPARE(rig.manager->uploadFlowState(), UploadFlow::Idle);
        QCOMPARE(rig.manager->notificationKey(), 0);
        QCOMPARE(ErrorHandler::instance()->getNotificationCount(), 1u);
    }
};

HALVORA_TEST_GUILESS_MAIN(tst_AppBinaryUploadWithBoards)
#include "tst_AppBinaryUploadWithBoards.moc"
