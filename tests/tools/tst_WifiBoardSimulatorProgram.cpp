/*
 * Runs the board simulator program as a child process, reads back the stream and datagram ports it
 * prints, and drives it through the program's DatalinkManager and WifiDatalink. start launches the
 * process and parses its first output line. bringUp then waits, in order, for identification, for
 * the active-link change and for the datagram probe to finish. Each test stops the process through
 * a scope guard, so a failed check never leaves it running. The certificates made once in
 * initTestCase serve every TLS case.
 */
#include "DatalinkManager.h"
#include "LogCapture.h"
#include "NetworkBoard.h"
#include "RegisteredTest.h"
#include "SoftwareUpdate.h"
#include "WifiDatalink.h"
#include "WifiTestCertificates.h"

#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include "HalvoraTestPaths.h"

using namespace std::chrono_literals;

// The simulator as a process of its own on 127.0.0.2, reached by the program's
// datalink manager and Wi-Fi datalink over real sockets: identified, made active,
// its datagram path probed and answered, and its failure switches obeyed.
class tst_WifiBoardSimulatorProgram : public QObject
{
    Q_OBJECT

    QTemporaryDir m_folder;
    // Written under m_folder by initTestCase before any test runs: the board gets the certificate
    // and key files, the host link gets the host folder.
    WifiTestCertificates m_certificates;

    // With port 0 arguments the simulator picks its own ports, so tests must read these values
    // rather than assume them.
    struct Listening
    {
        quint16 streamPort = 0;
        quint16 datagramPort = 0;
    };

    // Starts the simulator and reads the line that says where it listens.
    static std::optional<Listening> start(QProcess &board, const QStringList &arguments)
    {
        board.start(BOARD_SIMULATOR, arguments);
        if (!board.waitForStarted())
            return std::nullopt;
        // Anchored at both ends and matched against the whole trimmed output, so any second line
        // that arrived in the same reads makes the match fail.
        const QRegularExpression line(QStringLiteral("^Listening on 127\\.0\\.0\\.2 stream (\\d+) datagrams (\\d+)$"));
        QByteArray output;
        // Keeps reading until a newline has arrived, waiting up to 10 s for each chunk; silence
        // ends the loop and the match below fails.
        while (!output.contains('\n') && board.waitForReadyRead(10000))
            output += board.readAllStandardOutput();
        const QRegularExpressionMatch match = line.match(QString::fromLatin1(output).trimmed());
        if (!match.hasMatch()) {
            qWarning() << "The simulator said" << output << board.readAllStandardError();
            return std::nullopt;
        }
        // Group 1 is the stream port and group 2 the datagram port: "... stream 40000 datagrams
        // 40001" gives {40000, 40001}.
        return Listening{quint16(match.captured(1).toUInt()), quint16(match.captured(2).toUInt())};
    }

    static LinkTimings linkTimings()
    {
        LinkTimings timings;
        // Matches the --heartbeat-interval 100 that every test passes to the simulator.
        timings.heartbeatInterval = 100ms;
        return timings;
    }

    // Connects, identifies and activates the board at the given ports; true once its
    // datagram path has answered the probe.
    bool bringUp(DatalinkManager &manager, bool tls, const WifiLinkSettings &settings)
    {
        // Both spies exist before the link is added, so a signal emitted at once by addDatalink or
        // initialise is still counted.
        QSignalSpy info(&manager, &DatalinkManager::deviceInfoReceived);
        QSignalSpy active(&manager, &DatalinkManager::activeLinkTypeChanged);
        // The QPointer becomes null if the link object is destroyed, and the wait lambdas below
        // check it before every call.
        QPointer<WifiDatalink> link = new WifiDatalink(nullptr, QHostAddress(QStringLiteral("127.0.0.2")), tls, tls,
                                                       settings);
        manager.addDatalink(link);
        link->initialise();
        // The first argument of the first deviceInfoReceived must be the serial passed as
        // --serial.
        if (!info.wait(10000) || info[0][0].toString() != QLatin1String("SIM-P1"))
            return false;
        // Wi-Fi is made active only after identification has succeeded.
        manager.setActiveDatalinkConnection(AbstractDataLink::WiFi);
        if (!active.wait(5000) || manager.activeLinkType() != AbstractDataLink::WiFi)
            return false;
        // The probe starts with the keys (at once when unencrypted) and ends with the
        // board's answer.
        if (!QTest::qWaitFor([&] { return link && link->isProbing(); }, 5000)
            && !QTest::qWaitFor([&] { return link && !link->isProbing(); }, 1))
            return false;
        // Probing must end within 5 s and the link must then report Connected; either failure
        // returns false.
        return QTest::qWaitFor([&] { return link && !link->isProbing(); }, 5000)
               && link->state() == AbstractDataLink::Connected;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_folder.isValid());
        QString error;
        // On failure the create call's error text becomes the test message.
        QVERIFY2(m_certificates.create(m_folder.path(), &error), qPrintable(error));
    }

    void servesTheProgramOnFreePorts_data()
    {
        QTest::addColumn<bool>("tls");
        QTest::newRow("TLS, encrypted datagrams") << true;
        QTest::newRow("plain TCP, plain datagrams") << false;
    }
    void servesTheProgramOnFreePorts()
    {
        QFETCH(bool, tls);
        // Chosen by the host before the simulator starts, then given both to the simulator as
        // --host-datagram-port and to the link as localDatagramPort, so both sides agree on it.
        const quint16 hostPort = NetworkBoard::freeDatagramPort();
        QStringList arguments{"--transport",
                              "wifi",
                              "--serial",
                              "SIM-P1",
                              "--stream-port",
                              "0",
                              "--datagram-port",
                              "0",
                              "--host-datagram-port",
                              QString::number(hostPort),
                              "--heartbeat-interval",
                              "100"};
        // The TLS row gives the board its certificate and key; the plain row turns off encryption
        // on both the stream and the datagrams, matching the tls flag later passed to bringUp.
        if (tls)
            arguments << "--certificate" << m_certificates.boardCertificateFile() << "--private-key"
                      << m_certificates.boardKeyFile();
        else
            arguments << "--plain"
                      << "--plain-datagrams";
        QProcess board;
        // Kills and reaps the simulator on every exit from the test, including the early return of
        // a failed QVERIFY.
        const auto stop = qScopeGuard([&board] {
            board.kill();
            board.waitForFinished();
        });
        const std::optional<Listening> listening = start(board, arguments);
        QVERIFY(listening);
        // Zero means the simulator reported no usable port.
        QVERIFY(listening->streamPort != 0 && listening->datagramPort != 0);

        WifiLinkSettings settings;
        settings.streamPort = listening->streamPort;
        settings.datagramPort = listening->datagramPort;
        settings.localDatagramPort = hostPort;
        // The host side of the certificates made in initTestCase; both of these tests start the
        // board with its matching certificate.
        settings.certificateFolder = m_certificates.hostFolder();
        settings.probeInterval = 100ms;
        DatalinkManager manager(nullptr, linkTimings());
        QVERIFY(bringUp(manager, tls, settings));
    }

    // Told to fall silent during uploads, the board leaves an upload unanswered after
    // the given number of chunks, and the program's update service gives it up.
    void updateFallsSilentWhenTold()
    {
        const quint16 hostPort = NetworkBoard::freeDatagramPort();
        QProcess board;
        const auto stop = qScopeGuard([&board] {
            board.kill();
            board.waitForFinished();
        });
        const std::optional<Listening> listening =
            start(board, {"--transport", "wifi", "--serial", "SIM-P1", "--stream-port", "0", "--datagram-port", "0",
                          "--host-datagram-port", QString::number(hostPort), "--heartbeat-interval", "100", "--plain",
                          "--plain-datagrams", "--update-silent-after", "2"});
        QVERIFY(listening);
        WifiLinkSettings settings;
        settings.streamPort = listening->streamPort;
        settings.datagramPort = listening->datagramPort;
        settings.localDatagramPort = hostPort;
        settings.probeInterval = 100ms;
        DatalinkManager manager(nullptr, linkTimings());
        QVERIFY(bringUp(manager, false, settings));

        SoftwareUpdate service(nullptr, &manager);
        service.initialize();
        // A 1 s reply limit lets the silent board time the update out well inside the 10 s wait
        // below.
        service.setReplyLimit(1000ms);
        // Counts every frame the service writes from here on, which is what the final comparison
        // checks.
        QSignalSpy sent(&service, &AbstractService::write);
        auto binary = QSharedPointer<QBuffer>::create();
        binary->open(QIODevice::ReadWrite);
        // 5000 bytes of one repeated value; the content of the image does not matter here.
        binary->write(QByteArray(5000, '\x5A'));
        QCOMPARE(service.startUpdateFromMemory(binary, SoftwareUpdate::BoardFirmware), 0);
        QTRY_COMPARE_WITH_TIMEOUT(service.state(), SoftwareUpdate::TimedOut, 10000);
        QCOMPARE(sent.size(), 3); // the announcement and the two chunks the board acknowledged
    }

    // The ports boards are built with: the simulator on 127.0.0.2:40000 and :40001,
    // the datalink bound to 40001 on every local address. Serialised with every other
    // test of these ports.
    void servesTheProgramOnTheBoardPorts()
    {
        QProcess board;
        const auto stop = qScopeGuard([&board] {
            board.kill();
            board.waitForFinished();
        });
        // No port arguments, so the simulator must fall back to 40000 and 40001, which the next
        // checks require.
        const std::optional<Listening> listening =
            start(board, {"--transport", "wifi", "--serial", "SIM-P1", "--heartbeat-interval", "100", "--certificate",
                          m_certificates.boardCertificateFile(), "--private-key", m_certificates.boardKeyFile()});
        QVERIFY(listening);
        QCOMPARE(listening->streamPort, quint16(40000));
        QCOMPARE(listening->datagramPort, quint16(40001));

        // The ports are left at their defaults, so the link uses the built-in ports that the
        // simulator fell back to.
        WifiLinkSettings settings;
        settings.certificateFolder = m_certificates.hostFolder();
        settings.probeInterval = 100ms;
        // Captures the WifiDatalink category, so the test can show that binding the shared
        // datagram port raised no error.
        LogCapture log("Device.WifiDatalink");
        DatalinkManager manager(nullptr, linkTimings());
        QVERIFY(bringUp(manager, true, settings));
        QCOMPARE(log.countStartingWith("Cannot bind the datagram port"), 0);
    }
};

HALVORA_TEST_MAIN(tst_WifiBoardSimulatorProgram)
#include "tst_WifiBoardSimulatorProgram.moc"
