/*
 * Tests of VersionControl against an encrypted version file that a StoragePeer serves over HTTP on
 * loopback. Each test starts from init, which points downloads at the peer through the
 * DownloadStorage environment variable, serves the good fixture document and removes the local
 * copy left by any earlier test. A VersionControl object then loads on setApplicationVersion or
 * refresh. The tests wait for VersionControlUpdated before they read its tables, the stored file
 * and the update flag. Fault URLs of the peer and damaged files check that a bad download never
 * replaces the stored list or the tables; other tests cover refreshes that overlap, reads from
 * another thread and a missing data folder.
 */
#include "RegisteredTest.h"
#include "VersionControl.h"

#include "DownloadStorage.h"
#include "StoragePeer.h"
#include "VersionInfoCipher.h"
#include "support/ExternalTools.h"
#include "support/VersionInfoFixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>

using namespace std::chrono_literals;

// Registers SemanticVersion with the meta-type system, so QTest data rows can carry it as a
// column.
Q_DECLARE_METATYPE(SemanticVersion)

// The version information end to end: files made by openssl, served by the storage
// peer on loopback, fetched into the isolated application-data folder.
class tst_VersionControl : public QObject
{
    Q_OBJECT

private:
    // Root folder of the peer; the version file is written into it and requested under the same
    // relative path.
    QTemporaryDir m_storageDir;
    // Started once in initTestCase and kept for all tests, which is why init clears its request
    // log.
    std::unique_ptr<StoragePeer> m_peer;

    QString servedPath() const { return m_storageDir.filePath(QStringLiteral("halvora/versionInfo.data")); }
    // Replaces the served file; a failed write fails the running test through QVERIFY.
    void serve(const QByteArray &content) { QVERIFY(ExternalTools::writeFile(servedPath(), content)); }
    // init calls this with the peer's own URL before every test, so a fault or unreachable URL set
    // by one test does not reach the next.
    void useStorage(const QUrl &base) { qputenv(DownloadStorage::kBaseVariable, base.toString().toUtf8()); }

    // Starts a download and waits for the load that follows it.
    static bool refreshAndWait(VersionControl &versions)
    {
        // The spy exists before refresh is called, so a signal sent at once is still counted.
        // refresh returns 0 when it starts a download, and exactly one signal must follow within
        // 20 seconds.
        QSignalSpy updated(&versions, &VersionControl::VersionControlUpdated);
        return versions.refresh() == 0 && updated.wait(20000) && updated.size() == 1;
    }

    static void verifyGoodTables(const VersionControl &versions)
    {
        // Shared by every test that expects the good fixture document to be loaded, whether it
        // came from the storage or from the stored copy.
        QCOMPARE(versions.latestDeviceVersion(QStringLiteral("Zelto")), QStringLiteral("1.1"));
        QCOMPARE(versions.latestComponentVersion(QStringLiteral("ZeltoOS")), QStringLiteral("1.1.0"));
        const QMap<QString, QString> expected{{QStringLiteral("ZeltoOS"), QStringLiteral("1.1.0")},
                                              {QStringLiteral("ZeltoWireless"), QStringLiteral("2.0.0")}};
        QCOMPARE(versions.deviceComponentVersions(QStringLiteral("Zelto"), QStringLiteral("1.1")), expected);
        const ComponentFile file = versions.componentFile(QStringLiteral("ZeltoOS"), QStringLiteral("1.0.0"));
        QCOMPARE(file.file, QStringLiteral("firmware/ZeltoOS_1.0.0.bin"));
        QCOMPARE(file.sha256, QStringLiteral("aa"));
    }

    static void verifyEmptyTables(const VersionControl &versions)
    {
        // What a VersionControl shows before any load, and after loads that never passed their
        // checks.
        QVERIFY(versions.latestDeviceVersion(QStringLiteral("Zelto")).isEmpty());
        QVERIFY(versions.latestComponentVersion(QStringLiteral("ZeltoOS")).isEmpty());
    }

private slots:
    void initTestCase()
    {
        // The organisation and application names decide the application-data folder that holds
        // versionFilePath.
        QCoreApplication::setOrganizationName(QStringLiteral("Ostrel"));
        QCoreApplication::setApplicationName(QStringLiteral("Halvora Lab"));
        QVERIFY(m_storageDir.isValid());
        m_peer = std::make_unique<StoragePeer>(m_storageDir.path());
        QVERIFY(m_peer->start());
        m_peer->setSlowPace(64, 10ms);
        // The key and IV sizes are checked once, before any test builds files with openssl from
        // them.
        QCOMPARE(VersionInfoCipher::key().size(), 32);
        QCOMPARE(VersionInfoCipher::iv().size(), 16);
    }

    void init()
    {
        useStorage(m_peer->baseUrl());
        m_peer->clearRequests();
        serve(VersionInfoFixture::file(VersionInfoFixture::document()));
        // A temporary VersionControl only supplies the path; removing the file makes each test
        // start without a stored list.
        QFile::remove(VersionControl().versionFilePath());
    }

    void goodFileIsReadAndKeptWhole()
    {
        VersionControl versions;
        verifyEmptyTables(versions);
        QSignalSpy updated(&versions, &VersionControl::VersionControlUpdated);
        // setApplicationVersion returns 0 and starts the first load, whose end the spy waits for.
        QCOMPARE(versions.setApplicationVersion(SemanticVersion{1, 0, 0}), 0);
        QVERIFY(updated.wait(20000));
        // One load sends exactly one request, for the path under which the peer serves
        // servedPath().
        QCOMPARE(m_peer->requests(), QStringList{QStringLiteral("/halvora/versionInfo.data")});
        verifyGoodTables(versions);
        QVERIFY(versions.latestDeviceVersion(QStringLiteral("Bexlin")).isEmpty());
        QVERIFY(versions.deviceComponentVersions(QStringLiteral("Zelto"), QStringLiteral("9.9")).isEmpty());
        QVERIFY(versions.componentFile(QStringLiteral("ZeltoOS"), QStringLiteral("9.9.9")).file.isEmpty());
        QVERIFY(versions.componentFile(QStringLiteral("Nothing"), QStringLiteral("1.0.0")).sha256.isEmpty());
        // Names are looked up exactly, so a component name in lower case finds nothing.
        QVERIFY(versions.latestComponentVersion(QStringLiteral("zeltoos")).isEmpty());
        // The local copy still carries its digest, so it can be checked again later.
        QCOMPARE(ExternalTools::readFile(versions.versionFilePath()), ExternalTools::readFile(servedPath()));
    }

    void deviceVersionFromComponents_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QVariantMap>("given");
        QTest::addColumn<QString>("expected");
        QTest::newRow("both components of 1.1")
            << "Zelto" << QVariantMap{{"ZeltoOS", "1.1.0"}, {"ZeltoWireless", "2.0.0"}} << "1.1";
        // A device version matches when every component it lists has exactly the given version;
        // components it does not list are ignored.
        QTest::newRow("1.0 ignores the component it does not list")
            << "Zelto" << QVariantMap{{"ZeltoOS", "1.0.0"}, {"ZeltoWireless", "9.9.9"}} << "1.0";
        QTest::newRow("a listed component missing") << "Zelto" << QVariantMap{{"ZeltoOS", "1.1.0"}} << "";
        QTest::newRow("nothing given") << "Zelto" << QVariantMap{} << "";
        // The trailing space makes "1.1.0 " differ from the listed "1.1.0".
        QTest::newRow("versions compared exactly")
            << "Zelto" << QVariantMap{{"ZeltoOS", "1.1.0 "}, {"ZeltoWireless", "2.0.0"}} << "";
        QTest::newRow("component names compared exactly") << "Zelto" << QVariantMap{{"zeltoos", "1.0.0"}} << "";
        // A device version that lists no components matches any input.
        QTest::newRow("a version listing nothing matches anything")
            << "Tavrin" << QVariantMap{{"TavrinOS", "5.0.0"}} << "3.0";
        QTest::newRow("unlisted device") << "Kiro" << QVariantMap{{"ZeltoOS", "1.0.0"}} << "";
    }
    void deviceVersionFromComponents()
    {
        QFETCH(QString, device);
        QFETCH(QVariantMap, given);
        QFETCH(QString, expected);
        VersionControl versions;
        QVERIFY(refreshAndWait(versions));
        QMap<QString, QString> components;
        // The rows carry a QVariantMap, while the call takes QMap<QString, QString>, so each value
        // is turned into text.
        for (auto it = given.cbegin(); it != given.cend(); ++it)
            components.insert(it.key(), it.value().toString());
        QCOMPARE(versions.deviceVersionFromComponents(device, components), expected);
    }

    void applicationUpdate_data()
    {
        QTest::addColumn<SemanticVersion>("running");
        QTest::addColumn<QString>("latest");
        QTest::addColumn<bool>("flagged");
        // 1.10.0 is newer than 1.4.2 because each part is compared as a number, not as text.
        QTest::newRow("numerically newer minor") << SemanticVersion{1, 4, 2} << "1.10.0" << true;
        // A pre-release of the running version does not count as newer.
        QTest::newRow("pre-release of the same version") << SemanticVersion{1, 4, 2} << "1.4.2-rc1" << false;
        // A version with only two numbers is still compared.
        QTest::newRow("two-number version") << SemanticVersion{1, 4, 2} << "1.5" << true;
        QTest::newRow("older") << SemanticVersion{1, 4, 2} << "1.4.1" << false;
        QTest::newRow("newer patch") << SemanticVersion{1, 4, 2} << "1.4.3" << true;
        QTest::newRow("no version text") << SemanticVersion{1, 4, 2} << "" << false;
    }
    void applicationUpdate()
    {
        QFETCH(SemanticVersion, running);
        QFETCH(QString, latest);
        QFETCH(bool, flagged);
        // document(latest) publishes latest as the application's version.
        serve(VersionInfoFixture::file(VersionInfoFixture::document(latest)));
        VersionControl versions;
        QSignalSpy available(&versions, &VersionControl::halvoraUpdateAvailable);
        QSignalSpy updated(&versions, &VersionControl::VersionControlUpdated);
        QCOMPARE(versions.setApplicationVersion(running), 0);
        QVERIFY(updated.wait(20000));
        QCOMPARE(versions.getHalvoraUpdateStatus(), flagged);
        // The flag can also be read as the Qt property halvoraUpdateAvailable.
        QCOMPARE(versions.property("halvoraUpdateAvailable").toBool(), flagged);
        // The signal fires once, and only when the flag is raised.
        QCOMPARE(available.size(), flagged ? 1 : 0);

        // The flag stays up once raised, and every load that finds the newer
        // version says so again.
        serve(VersionInfoFixture::file(VersionInfoFixture::document(QStringLiteral("0.1.0"))));
        // Serving an older version neither lowers the flag nor sends the signal again.
        QVERIFY(refreshAndWait(versions));
        QCOMPARE(versions.getHalvoraUpdateStatus(), flagged);
        QCOMPARE(available.size(), flagged ? 1 : 0);
    }

    // After a good load, a bad file is refused as a whole: the tables keep what they
    // had, and the load still ends with the update signal.
    void badFileKeepsTables_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("logLine");
        const QByteArray good = VersionInfoFixture::file(VersionInfoFixture::document());
        QByteArray flippedDigest = good;
        // Flips one bit of the last byte, which the row treats as part of the digest.
        flippedDigest[flippedDigest.size() - 1] = char(flippedDigest.back() ^ 0x40);
        QByteArray flippedCipher = good;
        // Flips the lowest bit of byte 5, which the row treats as ciphertext.
        flippedCipher[5] = char(flippedCipher.at(5) ^ 0x01);
        QByteArray wrongKey = VersionInfoCipher::key();
        wrongKey[0] = char(wrongKey.at(0) ^ 0x80);
        // The digest matches this ciphertext, but the ciphertext was made with a key that differs
        // in one bit, so the file fails only at decryption.
        const QByteArray otherKeyFile = ExternalTools::withOpensslDigest(ExternalTools::opensslEncrypt(
            QJsonDocument(VersionInfoFixture::document()).toJson(), wrongKey, VersionInfoCipher::iv()));
        // A document of Version 2 with no components, whose application version 9.0.0 would be
        // newer than 1.2.0 if its tables were taken.
        QJsonObject version2 = VersionInfoFixture::document(QStringLiteral("9.0.0"));
        version2.insert(QStringLiteral("Version"), 2);
        version2.insert(QStringLiteral("Components"), QJsonObject{});

        const QString notLoaded = QStringLiteral("Could not load block info");
        QTest::newRow("digest byte flipped") << flippedDigest << notLoaded;
        QTest::newRow("ciphertext byte flipped") << flippedCipher << notLoaded;
        QTest::newRow("31 bytes") << good.left(31) << notLoaded;
        QTest::newRow("empty file") << QByteArray() << notLoaded;
        QTest::newRow("digest without ciphertext") << ExternalTools::withOpensslDigest(QByteArray()) << notLoaded;
        QTest::newRow("wrong key") << otherKeyFile << QStringLiteral("Could not decrypt the version information");
        QTest::newRow("empty plaintext") << VersionInfoFixture::file(QByteArray())
                                         << QStringLiteral("The version information is no JSON document:");
        QTest::newRow("plaintext is no JSON") << VersionInfoFixture::file(QByteArray("Version: 1\nDevices: none\n"))
                                              << QStringLiteral("The version information is no JSON document:");
        QTest::newRow("JSON array") << VersionInfoFixture::file(QByteArray("[1, 2, 3]"))
                                    << QStringLiteral("The version information is no JSON document:");
        QTest::newRow("Version 2") << VersionInfoFixture::file(version2)
                                   << QStringLiteral("The version information has an unknown format: 2");
        // A document without a Version field is reported as format 0.
        QTest::newRow("Version missing") << VersionInfoFixture::file(QByteArray(R"({"Devices": {}})"))
                                         << QStringLiteral("The version information has an unknown format: 0");
    }
    void badFileKeepsTables()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, logLine);
        VersionControl versions;
        // The first load starts here; the inner spy waits only for it, and refreshAndWait later
        // uses a spy of its own.
        QCOMPARE(versions.setApplicationVersion(SemanticVersion{1, 2, 0}), 0);
        // Created before the first load ends, so it counts the update signals of both loads.
        QSignalSpy available(&versions, &VersionControl::halvoraUpdateAvailable);
        {
            QSignalSpy updated(&versions, &VersionControl::VersionControlUpdated);
            QVERIFY(updated.wait(20000));
        }
        verifyGoodTables(versions);

        serve(content);
        // The pattern is escaped and anchored at the start, so the row's text must begin the debug
        // message; QTest fails the test when the message is never logged.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QLatin1Char('^') + QRegularExpression::escape(logLine)));
        QVERIFY(refreshAndWait(versions));
        verifyGoodTables(versions);
        // Only the "Version" 2 document gets as far as the update check, which reads
        // the tables it kept: they list HalvoraStudio 1.0.0, older than 1.2.0.
        QCOMPARE(available.size(), 0);
    }

    // A downloaded list takes the stored one's place only once it has passed its check:
    // what a portal, a lying length or a list that contradicts itself brings is refused,
    // and the stored list stays byte for byte, for this run and the next.
    void storedListReplacedOnlyByACheckedOne_data()
    {
        // fault names a failure that the peer gives through its fault URL; an empty fault serves
        // the bytes of served as they are.
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QByteArray>("served");
        const QByteArray good = VersionInfoFixture::file(VersionInfoFixture::document());
        QJsonObject behind = VersionInfoFixture::document();
        QJsonObject devices = behind.value(QStringLiteral("Devices")).toObject();
        QJsonObject zelto = devices.value(QStringLiteral("Zelto")).toObject();
        // Zelto's latest version becomes 1.2, which the document does not list, so the list
        // contradicts itself.
        zelto.insert(QStringLiteral("LatestVersion"), QStringLiteral("1.2"));
        devices.insert(QStringLiteral("Zelto"), zelto);
        behind.insert(QStringLiteral("Devices"), devices);
        QByteArray withNul = QJsonDocument(VersionInfoFixture::document()).toJson();
        withNul.replace("\"1.1.0\"", "\"1.1.0\\u0000\"");
        QTest::newRow("HTML page with 200") << "html200" << good;
        QTest::newRow("lying length") << "liar" << good;
        QTest::newRow("empty body") << "empty" << good;
        // 368 bytes of 'r', which can pass no check.
        QTest::newRow("random bytes") << "" << QByteArray(368, 'r');
        QTest::newRow("latest device version not listed") << "" << VersionInfoFixture::file(behind);
        QTest::newRow("a version holding a NUL") << "" << VersionInfoFixture::file(withNul);
    }
    void storedListReplacedOnlyByACheckedOne()
    {
        QFETCH(QString, fault);
        QFETCH(QByteArray, served);
        QByteArray stored;
        {
            // The first object loads the good list and writes the stored copy, and it is destroyed
            // before the restart.
            VersionControl first;
            QVERIFY(refreshAndWait(first));
            verifyGoodTables(first);
            stored = ExternalTools::readFile(first.versionFilePath());
        }
        serve(served);
        if (!fault.isEmpty())
            useStorage(m_peer->faultUrl(fault));
        VersionControl restarted;
        QVERIFY(refreshAndWait(restarted));
        // The stored file stays byte for byte, and the tables come from it.
        QCOMPARE(ExternalTools::readFile(restarted.versionFilePath()), stored);
        verifyGoodTables(restarted);
        // Nothing of the refused download is left beside the list.
        QCOMPARE(QDir(QFileInfo(restarted.versionFilePath()).absolutePath())
                     .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QString::fromLatin1(VersionControl::kFileName)});
    }

    // The update check runs on a document of another format too, against the
    // application entry of the tables kept from before.
    void unknownFormatStillChecksForUpdate()
    {
        serve(VersionInfoFixture::file(VersionInfoFixture::document(QStringLiteral("2.0.0"))));
        VersionControl versions;
        QSignalSpy available(&versions, &VersionControl::halvoraUpdateAvailable);
        QSignalSpy updated(&versions, &VersionControl::VersionControlUpdated);
        QCOMPARE(versions.setApplicationVersion(SemanticVersion{1, 0, 0}), 0);
        QVERIFY(updated.wait(20000));
        // 2.0.0 is newer than the running 1.0.0, so the first load raises the flag.
        QCOMPARE(available.size(), 1);

        QJsonObject version2 = VersionInfoFixture::document(QStringLiteral("0.0.1"));
        version2.insert(QStringLiteral("Version"), 2);
        serve(VersionInfoFixture::file(version2));
        QTest::ignoreMessage(QtDebugMsg, "The version information has an unknown format: 2");
        QVERIFY(refreshAndWait(versions));
        // The update check runs again on the kept tables, which still list 2.0.0, so the signal
        // comes a second time; the 0.0.1 of the refused document is never used.
        QCOMPARE(available.size(), 2);
        QCOMPARE(versions.latestComponentVersion(QStringLiteral("HalvoraStudio")), QStringLiteral("2.0.0"));
    }

    // The cached file is checked and read again whenever the download fails: on a
    // fresh start without the storage, and on a refresh that fails.
    void offlineStartUsesCachedFile_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::newRow("storage unreachable") << "unreachable";
        QTest::newRow("storage error document") << "missing";
        QTest::newRow("HTML error page") << "html500";
        QTest::newRow("connection cut") << "cut";
    }
    void offlineStartUsesCachedFile()
    {
        QFETCH(QString, failure);
        {
            VersionControl first;
            QVERIFY(refreshAndWait(first));
            verifyGoodTables(first);
        }
        // The stored copy after a good load, compared with the file after each later load.
        const QByteArray cached = ExternalTools::readFile(VersionControl().versionFilePath());

        if (failure == QLatin1String("unreachable")) {
            // A server listens just long enough to take a free loopback port and closes when the
            // block ends, so nothing of this test listens there afterwards.
            quint16 port = 0;
            {
                QTcpServer probe;
                QVERIFY(probe.listen(QHostAddress::LocalHost));
                port = probe.serverPort();
            }
            useStorage(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port)));
        } else if (failure == QLatin1String("missing")) {
            // Without the served file, the request gets the peer's error answer.
            QFile::remove(servedPath());
        } else {
            useStorage(m_peer->faultUrl(failure));
        }

        VersionControl restarted;
        // Constructing the object reads nothing: the tables stay empty until the refresh falls
        // back to the stored copy.
        verifyEmptyTables(restarted);
        QVERIFY(refreshAndWait(restarted));
        verifyGoodTables(restarted);
        // Falling back to the stored copy leaves its bytes as they were.
        QCOMPARE(ExternalTools::readFile(restarted.versionFilePath()), cached);

        // And again: reading the cache leaves it as it was.
        QVERIFY(refreshAndWait(restarted));
        verifyGoodTables(restarted);
    }

    void noCachedFileAndNoStorage()
    {
        QFile::remove(servedPath());
        // The download fails and there is no stored copy, which logs this debug line.
        QTest::ignoreMessage(QtDebugMsg, "Could not load block info");
        VersionControl versions;
        QVERIFY(refreshAndWait(versions));
        verifyEmptyTables(versions);
        // A failed download writes no file.
        QVERIFY(!QFileInfo::exists(versions.versionFilePath()));
    }

    void refreshWhileDownloading()
    {
        VersionControl versions;
        // The slow fault keeps the first download running while the next two calls are made.
        useStorage(m_peer->faultUrl(QStringLiteral("slow")));
        QSignalSpy updated(&versions, &VersionControl::VersionControlUpdated);
        QCOMPARE(versions.refresh(), 0);
        // -1 refuses a refresh while a download runs, and no second request is sent.
        QCOMPARE(versions.refresh(), -1);
        QCOMPARE(versions.refresh(), -1);
        QVERIFY(updated.wait(20000));
        // A short wait lets any extra signal arrive before the counts are checked.
        QTest::qWait(50);
        QCOMPARE(updated.size(), 1);
        QCOMPARE(m_peer->requests().size(), 1);
        verifyGoodTables(versions);
        // Once the load has ended, refresh starts a new download.
        QCOMPARE(versions.refresh(), 0);
        QVERIFY(updated.wait(20000));
        QCOMPARE(m_peer->requests().size(), 2);
    }

    // Queries from another thread while the main thread replaces the tables: every
    // answer is one of the whole tables, never a mix or a crash.
    void queriesFromAnotherThreadDuringLoads()
    {
        VersionControl versions;
        QVERIFY(refreshAndWait(versions));
        // The two files differ only in the latest version of ZeltoOS, 7.7.7 or 1.1.0, and both
        // keep the file of 1.1.0. A reader may see either table, but never an answer that mixes
        // them or an empty one.
        QJsonObject other = VersionInfoFixture::document(QStringLiteral("1.0.0"));
        QJsonObject components = other.value(QStringLiteral("Components")).toObject();
        QJsonObject zeltoOs = components.value(QStringLiteral("ZeltoOS")).toObject();
        zeltoOs.insert(QStringLiteral("LatestVersion"), QStringLiteral("7.7.7"));
        components.insert(QStringLiteral("ZeltoOS"), zeltoOs);
        other.insert(QStringLiteral("Components"), components);
        const QByteArray files[] = {VersionInfoFixture::file(other),
                                    VersionInfoFixture::file(VersionInfoFixture::document())};

        // Atomics carry the stop request and the counts between the reader and the main thread.
        std::atomic<bool> stop{false};
        std::atomic<int> unexpected{0};
        std::atomic<int> reads{0};
        std::unique_ptr<QThread> reader(QThread::create([&] {
            while (!stop.load()) {
                const QString latest = versions.latestComponentVersion(QStringLiteral("ZeltoOS"));
                const ComponentFile file = versions.componentFile(QStringLiteral("ZeltoOS"), QStringLiteral("1.1.0"));
                // Any other latest version, or a file entry for 1.1.0 that differs, counts as
                // unexpected.
                if ((latest != QLatin1String("7.7.7") && latest != QLatin1String("1.1.0"))
                    || file.file != QLatin1String("firmware/ZeltoOS_1.1.0.bin"))
                    ++unexpected;
                ++reads;
            }
        }));
        reader->start();
        // Eight loads alternate the two files, four each; each load waits for its signal on the
        // main thread while the reader keeps querying.
        for (int round = 0; round < 8; ++round) {
            serve(files[round % 2]);
            QVERIFY(refreshAndWait(versions));
        }
        stop = true;
        reader->wait();
        // At least one read shows that the reader ran while the tables were replaced.
        QVERIFY(reads.load() > 0);
        QCOMPARE(unexpected.load(), 0);
    }

    // Whatever the storage serves, a load ends with the update signal and no crash.
    void arbitraryFilesNeverCrash()
    {
        // A fixed seed makes the 40 rounds repeat the same contents on every run.
        QRandomGenerator random(4101);
        const QByteArray good = VersionInfoFixture::file(VersionInfoFixture::document());
        VersionControl versions;
        for (int round = 0; round < 40; ++round) {
            QByteArray content;
            if (round % 2 == 0) {
                // Even rounds serve 0 to 199 random bytes.
                content.resize(random.bounded(200));
                for (char &byte : content)
                    byte = char(random.bounded(256));
            } else {
                // Odd rounds serve the good file cut short: bounded excludes its upper bound, so
                // at most the file's size minus one bytes are served.
                content = good.left(random.bounded(int(good.size())));
            }
            serve(content);
            QVERIFY(refreshAndWait(versions));
            // No content passes its checks and init left no stored copy, so the tables stay empty
            // after every load.
            verifyEmptyTables(versions);
        }
    }

    // Runs last: it takes the folder away from every later VersionControl.
    void withoutVersionFolder()
    {
        // The data folder is replaced by a plain file of the same name, so the folder cannot be
        // created.
        const QString folder = QFileInfo(VersionControl().versionFilePath()).absolutePath();
        QVERIFY(QDir(folder).removeRecursively());
        QVERIFY(ExternalTools::writeFile(folder, "not a folder"));

        // Constructing the object logs this warning, and the file path comes back empty.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Could not initialise AppData folder")));
        VersionControl versions;
        QSignalSpy available(&versions, &VersionControl::halvoraUpdateAvailable);
        QVERIFY(versions.versionFilePath().isEmpty());
        // Without the folder, setApplicationVersion returns -1.
        QCOMPARE(versions.setApplicationVersion(SemanticVersion{1, 0, 0}), -1);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Could not initialise AppData folder")));
        QTest::ignoreMessage(QtWarningMsg, "No folder for the version information; it is not downloaded");
        // refresh logs both warnings and returns -1; after a short wait the peer's empty log shows
        // that no request was sent.
        QCOMPARE(versions.refresh(), -1);
        QTest::qWait(50);
        QVERIFY(m_peer->requests().isEmpty());

        // Once the folder can be made, a refresh fetches the file, and compares what it
        // publishes (1.0.0) with the version that runs.
        QVERIFY(QFile::remove(folder));
        QVERIFY(refreshAndWait(versions));
        verifyGoodTables(versions);
        QVERIFY(QFileInfo(folder).isDir());
        // The published 1.0.0 equals the running version, so the flag stays down and no signal is
        // sent.
        QVERIFY(!versions.getHalvoraUpdateStatus());
        QCOMPARE(available.size(), 0);
    }
};

HALVORA_TEST_GUILESS_MAIN(tst_VersionControl)
#include "tst_VersionControl.moc"
