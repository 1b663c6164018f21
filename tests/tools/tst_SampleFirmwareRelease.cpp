/*
 * Tests the sample firmware release: how nextMinorVersion steps a version, and a full round in
 * which SampleFirmwareRelease::publish writes a release into a temporary folder, a StoragePeer
 * serves that folder, and VersionControl reads it through the address in DownloadStorage's base
 * variable. publish must come first, the peer must be running before refresh, and the variable is
 * set only while refresh runs. A version with no number to step from, such as "latest", makes
 * publish fail with an error that names it.
 */
#include "DownloadStorage.h"
#include "RegisteredTest.h"
#include "SampleFirmwareRelease.h"
#include "StoragePeer.h"
#include "VersionControl.h"

#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// The release the storage peer serves beside the board simulator, read by the
// program's own version information: the board's firmware is listed, and a newer one
// is offered with its file.
class tst_SampleFirmwareRelease : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Set once for the whole test case, before any VersionControl is created.
        QCoreApplication::setOrganizationName(QStringLiteral("Ostrel"));
        QCoreApplication::setApplicationName(QStringLiteral("Halvora Lab"));
    }

    void nextMinorVersion_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("next");
        // The minor number goes up and the patch resets: 1.4.2 gives 1.5.0, and 2.9 gives 2.10.0,
        // counted as numbers, not text; any text before or after the numbers gives an empty
        // result.
        QTest::newRow("patch") << "1.4.2"
                               << "1.5.0";
        QTest::newRow("minor only") << "2.9"
                                    << "2.10.0";
        QTest::newRow("suffix") << "esp-2.1.0" << QString();
        QTest::newRow("trailing text") << "1.4.2-beta" << QString();
        QTest::newRow("empty") << QString() << QString();
    }
    void nextMinorVersion()
    {
        QFETCH(QString, version);
        QFETCH(QString, next);
        QCOMPARE(SampleFirmwareRelease::nextMinorVersion(version), next);
    }

    void programReadsTheRelease()
    {
        // Skipped when no openssl program is on the path.
        if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty())
            QSKIP("openssl is not installed");
        QTemporaryDir root;
        SampleFirmwareRelease::Board board;
        board.operatingSystemVersion = QStringLiteral("1.4.2");
        board.wirelessVersion = QStringLiteral("esp-2.1.0");
        QString error;
        QVERIFY2(SampleFirmwareRelease::publish(root.path(), board, &error), qPrintable(error));

        StoragePeer peer(root.path());
        QVERIFY(peer.start());
        // Points DownloadStorage at the in-process peer; it is unset again once the refresh has
        // finished, so later tests do not use it.
        qputenv(DownloadStorage::kBaseVariable, peer.baseUrl().toString().toUtf8());
        VersionControl versions;
        QSignalSpy updated(&versions, &VersionControl::VersionControlUpdated);
        // refresh returns 0 at once, and the result arrives with the update signal, which may take
        // up to 20 s.
        QCOMPARE(versions.refresh(), 0);
        QVERIFY(updated.wait(20000));
        qunsetenv(DownloadStorage::kBaseVariable);

        QCOMPARE(versions.latestDeviceVersion(QStringLiteral("Zelto")), QStringLiteral("1.1"));
        QCOMPARE(versions.deviceVersionFromComponents(QStringLiteral("Zelto"),
                                                      {{QStringLiteral("ZeltoOS"), board.operatingSystemVersion},
                                                       {QStringLiteral("ZeltoWireless"), board.wirelessVersion}}),
                 QStringLiteral("1.0"));
        // The offered newer firmware is the next minor version after the board's 1.4.2, with a
        // file to fetch.
        QCOMPARE(versions.latestComponentVersion(QStringLiteral("ZeltoOS")), QStringLiteral("1.5.0"));
        QVERIFY(!versions.componentFile(QStringLiteral("ZeltoOS"), QStringLiteral("1.5.0")).file.isEmpty());
    }

    void refusesAVersionItCannotFollow()
    {
        QTemporaryDir root;
        SampleFirmwareRelease::Board board;
        board.operatingSystemVersion = QStringLiteral("latest");
        QString error;
        // publish fails and the error names the version it could not step from.
        QVERIFY(!SampleFirmwareRelease::publish(root.path(), board, &error));
        QVERIFY(error.contains(QLatin1String("latest")));
    }
};

HALVORA_TEST_GUILESS_MAIN(tst_SampleFirmwareRelease)
#include "tst_SampleFirmwareRelease.moc"
