/*
 * Exercises FirmwareFileManager against a local StoragePeer serving a temporary folder.
 * initTestCase writes firmware files and a version listing that adds an "Odd" component with
 * awkward paths, then waits for VersionControl to load that listing. Before each test, init points
 * storage back at the peer, empties the local UpdateData folder and clears the peer's request log.
 * The tests then check that getFirmware returns an empty string while a file is fetched and later
 * emits FirmwareAvailable or FirmwareNotAvailable once, returns the path directly once the file is
 * on disk, shares a running download per component and writes only the last path element inside
 * UpdateData.
 */
#include "FirmwareFileManager.h"
#include "RegisteredTest.h"

#include "DownloadStorage.h"
#include "StoragePeer.h"
#include "VersionControl.h"
#include "support/ExternalTools.h"
#include "support/VersionInfoFixture.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

// Firmware files fetched on demand from the storage peer and reused afterwards.
class tst_FirmwareFileManager : public QObject
{
    Q_OBJECT

private:
    // Folder the peer serves; the halvora subfolder in it mirrors the storage layout that
    // DownloadStorage::fileUrl requests.
    QTemporaryDir m_storageDir;
    std::unique_ptr<StoragePeer> m_peer;
    std::unique_ptr<VersionControl> m_versions;
    // Local folder where downloaded firmware lands, derived once in initTestCase from the version
    // file's location.
    QString m_updateData;

    const QString zeltoOs = QStringLiteral("ZeltoOS");
    const QString wireless = QStringLiteral("ZeltoWireless");

    // Storage-side copy of a firmware file, used as the reference when comparing hashes with the
    // local copy.
    QString served(const QString &name) const
    {
        return m_storageDir.filePath(QStringLiteral("halvora/firmware/") + name);
    }
    QString local(const QString &name) const { return QDir(m_updateData).filePath(name); }
    // DownloadStorage reads this variable on each URL it builds, so switching between the plain
    // and fault URLs takes effect for the next request.
    void useStorage(const QUrl &base) { qputenv(DownloadStorage::kBaseVariable, base.toString().toUtf8()); }

    // Built before getFirmware is called so that an outcome emitted from the event loop is never
    // missed.
    struct Spies
    {
        explicit Spies(FirmwareFileManager &manager)
            : available(&manager, &FirmwareFileManager::FirmwareAvailable)
            , notAvailable(&manager, &FirmwareFileManager::FirmwareNotAvailable)
        {
        }
        // Waits for the first outcome, then a little longer for any duplicate.
        bool waitForOutcome()
        {
            // Gives a slow or failing download up to 20 seconds to produce either signal;
            // returning false lets the caller fail the test cleanly.
            if (!QTest::qWaitFor([this] { return !available.isEmpty() || !notAvailable.isEmpty(); }, 20000))
                return false;
            // The extra 50 ms lets a second, duplicate emission of either signal arrive and be
            // counted before the sizes are checked.
            QTest::qWait(50);
            return true;
        }
        QSignalSpy available;
        QSignalSpy notAvailable;
    };

    QStringList entriesOfUpdateData() const
    {
        // Hidden and system files are listed too, so hidden or system leftovers in UpdateData also
        // count as entries.
        return QDir(m_updateData).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }

private slots:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("Ostrel"));
        QCoreApplication::setApplicationName(QStringLiteral("Halvora Lab"));
        QVERIFY(m_storageDir.isValid());
        // Sizes and fill bytes differ per file, so a hash match proves that the right version was
        // fetched.
        QVERIFY(ExternalTools::writeFile(served(QStringLiteral("ZeltoOS_1.0.0.bin")), QByteArray(3000, 'a')));
        QVERIFY(ExternalTools::writeFile(served(QStringLiteral("ZeltoOS_1.1.0.bin")), QByteArray(5000, 'b')));
        QVERIFY(ExternalTools::writeFile(served(QStringLiteral("ZeltoWireless_2.0.0.bin")), QByteArray(7000, 'c')));
        // Lies directly under halvora rather than under firmware, so the "plain" listing below
        // reaches it with no folder in its path.
        QVERIFY(ExternalTools::writeFile(m_storageDir.filePath(QStringLiteral("halvora/Plain.bin")), "plain"));

        QJsonObject document = VersionInfoFixture::document();
        QJsonObject components = document.value(QStringLiteral("Components")).toObject();
        const auto file = [](const char *path) { return QJsonObject{{"file", QString::fromLatin1(path)}}; };
        // Each Odd version lists a path that tests one naming case: no folder, a path ending in
        // "..", a path ending in a slash, parent folders that climb out of halvora, and a listed
        // file that the storage does not have.
        components.insert(QStringLiteral("Odd"),
                          QJsonObject{{"Versions", QJsonObject{{"plain", file("Plain.bin")},
                                                               {"dots", file("firmware/..")},
                                                               {"folder", file("firmware/")},
                                                               {"escape", file("../../../../etc/passwd")},
                                                               {"missing", file("firmware/Missing.bin")}}}});
        document.insert(QStringLiteral("Components"), components);
        QVERIFY(ExternalTools::writeFile(m_storageDir.filePath(QStringLiteral("halvora/versionInfo.data")),
                                         VersionInfoFixture::file(document)));

        m_peer = std::make_unique<StoragePeer>(m_storageDir.path());
        QVERIFY(m_peer->start());
        m_peer->setSlowPace(500, 10ms);
        useStorage(m_peer->baseUrl());
        m_versions = std::make_unique<VersionControl>();
        QSignalSpy updated(m_versions.get(), &VersionControl::VersionControlUpdated);
        // refresh returns 0 and completes later; the spy is created first so VersionControlUpdated
        // cannot fire unseen.
        QCOMPARE(m_versions->refresh(), 0);
        QVERIFY(updated.wait(20000));
        // Guards that the listing really loaded before any test relies on it.
        QVERIFY(!m_versions->componentFile(zeltoOs, QStringLiteral("1.1.0")).file.isEmpty());
        // For a version file in /x/y/Data the path becomes /x/y/Data/../UpdateData, and cleanPath
        // reduces it to /x/y/UpdateData.
        m_updateData = QFileInfo(m_versions->versionFilePath()).absolutePath() + QStringLiteral("/../UpdateData");
        m_updateData = QDir::cleanPath(m_updateData);
    }

    void init()
    {
        useStorage(m_peer->baseUrl());
        // Removing the folder makes every test start with nothing cached.
        QDir(m_updateData).removeRecursively();
        m_peer->clearRequests();
    }

    void downloadedOnceThenReused()
    {
        FirmwareFileManager manager(m_versions.get());
        Spies spies(manager);
        // An empty result means the file is not local yet and a download has begun.
        QVERIFY(manager.getFirmware(zeltoOs, QStringLiteral("1.1.0")).isEmpty());
        QVERIFY(spies.waitForOutcome());
        QCOMPARE(spies.notAvailable.size(), 0);
        QCOMPARE(spies.available.size(), 1);
        const QString path = local(QStringLiteral("ZeltoOS_1.1.0.bin"));
        // Signal arguments are the component, the version and the absolute local path.
        QCOMPARE(spies.available.at(0), (QVariantList{zeltoOs, QStringLiteral("1.1.0"), path}));
        QCOMPARE(ExternalTools::sha256sumHex(path), ExternalTools::sha256sumHex(served("ZeltoOS_1.1.0.bin")));
        // Exactly one request, for the listed path placed under the halvora folder.
        QCOMPARE(m_peer->requests(), QStringList{QStringLiteral("/halvora/firmware/ZeltoOS_1.1.0.bin")});

        // Asked again: the path at once, no download and no signal.
        QCOMPARE(manager.getFirmware(zeltoOs, QStringLiteral("1.1.0")), path);
        // Time for any stray request or signal to show up before the counts are checked.
        QTest::qWait(50);
        QCOMPARE(m_peer->requests().size(), 1);
        QCOMPARE(spies.available.size(), 1);
        QCOMPARE(spies.notAvailable.size(), 0);
        // Another manager (a restart) finds the file too.
        FirmwareFileManager restarted(m_versions.get());
        // A new manager finds the file by its presence on disk, with no download.
        QCOMPARE(restarted.getFirmware(zeltoOs, QStringLiteral("1.1.0")), path);
        // Only the final file remains in the folder, with no temporary leftovers.
        QCOMPARE(entriesOfUpdateData(), QStringList{QStringLiteral("ZeltoOS_1.1.0.bin")});
    }

    // Calls for one component while its download runs share that download, and its
    // outcome names the version it was started with.
    void callsDuringADownloadShareIt()
    {
        // The slow fault keeps the ZeltoOS download running while the next calls arrive.
        useStorage(m_peer->faultUrl(QStringLiteral("slow")));
        FirmwareFileManager manager(m_versions.get());
        Spies spies(manager);
        QVERIFY(manager.getFirmware(zeltoOs, QStringLiteral("1.1.0")).isEmpty());
        QVERIFY(manager.getFirmware(zeltoOs, QStringLiteral("1.1.0")).isEmpty());
        // Asking for 1.0.0 while 1.1.0 is running does not start a second download; the single
        // outcome names 1.1.0.
        QVERIFY(manager.getFirmware(zeltoOs, QStringLiteral("1.0.0")).isEmpty());
        // Another component downloads beside it.
        QVERIFY(manager.getFirmware(wireless, QStringLiteral("2.0.0")).isEmpty());
        // One outcome for each component: ZeltoOS and ZeltoWireless.
        QTRY_COMPARE_WITH_TIMEOUT(spies.available.size(), 2, 20000);
        QTest::qWait(50);
        QCOMPARE(spies.available.size(), 2);
        QCOMPARE(spies.notAvailable.size(), 0);
        QStringList announced;
        for (const QVariantList &arguments : std::as_const(spies.available))
            announced.append(arguments.at(0).toString() + QLatin1Char(' ') + arguments.at(1).toString());
        // Sorted because the two downloads may finish in either order.
        announced.sort();
        QCOMPARE(announced, (QStringList{QStringLiteral("ZeltoOS 1.1.0"), QStringLiteral("ZeltoWireless 2.0.0")}));
        QCOMPARE(m_peer->requestCount(QStringLiteral("/fault/slow/halvora/firmware/ZeltoOS_1.1.0.bin")), 1);
        // Two requests in all, so 1.0.0 was never fetched and 1.1.0 was fetched once.
        QCOMPARE(m_peer->requests().size(), 2);
    }

    // A failed download is announced once, leaves nothing under the final name, and
    // does not stand in the way of the next attempt.
    void failedDownloadIsAnnouncedOnceAndRetried_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("version");
        // An empty fault uses the plain base; "missing" lists firmware/Missing.bin, which the
        // storage does not have.
        QTest::newRow("storage error document") << ""
                                                << "missing";
        QTest::newRow("error document split over reads") << "slow"
                                                         << "missing";
        QTest::newRow("HTML error page") << "html500"
                                         << "1.0.0";
        QTest::newRow("connection cut half way") << "cut"
                                                 << "1.0.0";
    }
    void failedDownloadIsAnnouncedOnceAndRetried()
    {
        QFETCH(QString, fault);
        QFETCH(QString, version);
        // Only the Odd component lists a "missing" version; the other rows fetch a real ZeltoOS
        // file through a fault.
        const QString component = version == QLatin1String("missing") ? QStringLiteral("Odd") : zeltoOs;
        if (!fault.isEmpty())
            useStorage(m_peer->faultUrl(fault));
        FirmwareFileManager manager(m_versions.get());
        Spies spies(manager);
        QVERIFY(manager.getFirmware(component, version).isEmpty());
        QVERIFY(spies.waitForOutcome());
        QCOMPARE(spies.available.size(), 0);
        QCOMPARE(spies.notAvailable.size(), 1);
        // A failure carries an empty path as its third argument.
        QCOMPARE(spies.notAvailable.at(0), (QVariantList{component, version, QString()}));
        // A failed download leaves no file at all, not even a hidden or partial one.
        QVERIFY(entriesOfUpdateData().isEmpty());

        // The missing file would fail again, so no retry is checked for it.
        if (version == QLatin1String("missing"))
            return;
        // The storage is well again: the file is fetched, not mistaken for present.
        useStorage(m_peer->baseUrl());
        // Still empty: the failed attempt left nothing that counts as present, so a fresh download
        // starts.
        QVERIFY(manager.getFirmware(component, version).isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(spies.available.size(), 1, 20000);
        QCOMPARE(ExternalTools::sha256sumHex(local(QStringLiteral("ZeltoOS_1.0.0.bin"))),
                 ExternalTools::sha256sumHex(served("ZeltoOS_1.0.0.bin")));
    }

    // What the version information does not list, or lists under an unusable name,
    // is announced as not available without a request and without a file.
    void unlistedOrUnusableNames_data()
    {
        QTest::addColumn<QString>("component");
        QTest::addColumn<QString>("version");
        QTest::newRow("unlisted component") << "TavrinOS"
                                            << "1.0.0";
        QTest::newRow("unlisted version") << "ZeltoOS"
                                          << "9.9.9";
        // "firmware/.." ends in a parent-folder element, so there is no usable file name.
        QTest::newRow("name is a parent folder") << "Odd"
                                                 << "dots";
        // "firmware/" ends in a slash, so its last element is empty.
        QTest::newRow("name is empty after the slash") << "Odd"
                                                       << "folder";
    }
    void unlistedOrUnusableNames()
    {
        QFETCH(QString, component);
        QFETCH(QString, version);
        FirmwareFileManager manager(m_versions.get());
        Spies spies(manager);
        QVERIFY(manager.getFirmware(component, version).isEmpty());
        // Announced later, never from inside the call.
        QCOMPARE(spies.notAvailable.size(), 0);
        QVERIFY(spies.waitForOutcome());
        QCOMPARE(spies.notAvailable.size(), 1);
        QCOMPARE(spies.notAvailable.at(0), (QVariantList{component, version, QString()}));
        QCOMPARE(spies.available.size(), 0);
        // An unusable name is rejected before any request reaches the storage.
        QVERIFY(m_peer->requests().isEmpty());
        QVERIFY(entriesOfUpdateData().isEmpty());
    }

    // The local name is the last element of the listed path, whatever folders the
    // path names on the storage side.
    void localNameIsTheLastPathElement_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("localName");
        QTest::newRow("no folder in the path") << "plain"
                                               << "/halvora/Plain.bin"
                                               << "Plain.bin";
        // The parent folders climb out of halvora, so the request the peer records ends in
        // /etc/passwd, while the local name is only passwd.
        QTest::newRow("parent folders in the path") << "escape"
                                                    << "/etc/passwd"
                                                    << "passwd";
    }
    void localNameIsTheLastPathElement()
    {
        QFETCH(QString, version);
        QFETCH(QString, request);
        QFETCH(QString, localName);
        FirmwareFileManager manager(m_versions.get());
        Spies spies(manager);
        QVERIFY(manager.getFirmware(QStringLiteral("Odd"), version).isEmpty());
        QVERIFY(spies.waitForOutcome());
        // One request per call, even for the path that climbs out of the storage folder.
        QCOMPARE(m_peer->requests().size(), 1);
        // endsWith rather than equality tolerates any prefix before the listed path; the actual
        // request is printed if the check fails.
        QVERIFY2(m_peer->requests().constFirst().endsWith(request), qPrintable(m_peer->requests().constFirst()));
        // Whatever came back, it can only have landed inside the folder.
        const QStringList entries = entriesOfUpdateData();
        // The peer may or may not serve that path, so the folder is either empty or holds just the
        // last path element.
        QVERIFY(entries.isEmpty() || entries == QStringList{localName});
    }
};

HALVORA_TEST_GUILESS_MAIN(tst_FirmwareFileManager)
#include "tst_FirmwareFileManager.moc"
