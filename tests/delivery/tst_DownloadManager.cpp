/*
 * Drives DownloadManager::downloadToFile end to end against StoragePeer on loopback, one plain and
 * one with a test TLS setup. HostileStorage serves answers written byte by byte. Each download is
 * watched through a QFutureWatcher, and the test checks the results its future delivers, that it
 * finishes exactly once, and what the target file holds afterwards. Many tests first write
 * m_oldBody into the target, so that a failure can be seen to keep it. verifyNoLeftovers then
 * requires that no other file remains beside the target. Both peers are started once in
 * initTestCase and shared by every test, so tests that set a trickle interval set it on these
 * shared peers.
 */
#include "DownloadManager.h"
#include "RegisteredTest.h"

#include "AllocatedMemory.h"
#include "StoragePeer.h"
#include "StorageTransfer.h"
#include "TestFiles.h"
#include "support/ExternalTools.h"
#include "support/HostileStorage.h"
#include "support/TestTls.h"

#include <QFutureWatcher>
#include <QScopeGuard>
#include <QThread>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <sys/resource.h>

using namespace std::chrono_literals;

namespace {

// What a download left in the target's place.
enum class FileAfter { NewBody, OldBody, Empty, Absent };

// "*" in an expected result list stands for the network layer's own error text.
const QString kAnyNetworkError = QStringLiteral("*");
// The exact text a failed write to disk is reported with. matches also keeps the "*" placeholder
// from accepting it.
const QString kCouldNotWrite = QStringLiteral("Could not write to file");
// describe turns every successful result into this text, so that successes and error messages
// compare in one string list.
const QString kSuccess = QStringLiteral("success");

// A body of zeros packed by Python's zlib, never by the program's own code: gzip
// (window bits 31), a zlib stream, as HTTP's "deflate" is (15), or raw DEFLATE (-15).
QByteArray packedZeros(qint64 size, int windowBits)
{
    // Python writes size >> 20 pieces of 1 MiB of zeros, so the size is rounded down to whole MiB:
    // 8 << 20 gives eight pieces, 8 MiB.
    const ExternalTools::Run packed = ExternalTools::run(
        QStringLiteral("/usr/bin/python3"),
        {QStringLiteral("-c"), QStringLiteral("import sys, zlib\n"
                                              "packer = zlib.compressobj(9, zlib.DEFLATED, %1)\n"
                                              "piece = bytes(1 << 20)\n"
                                              "for _ in range(%2): sys.stdout.buffer.write(packer.compress(piece))\n"
                                              "sys.stdout.buffer.write(packer.flush())\n")
                                   .arg(windowBits)
                                   .arg(size >> 20)});
    // An empty array when Python fails to run. The bomb rows check for that, and other rows would
    // fail on the file's content.
    return packed.ok() ? packed.output : QByteArray();
}

// Each byte mixes its index with a term that grows every 4096 bytes, so one 4 KiB block differs
// from its neighbours. A misplaced or repeated block then changes the file's hash.
QByteArray bodyOfSize(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + (i >> 12)) & 0xFF);
    return bytes;
}

} // namespace

// Lets FileAfter be a column type in QTest data tables.
Q_DECLARE_METATYPE(FileAfter)

// Downloads against the storage peer on loopback, over HTTP and HTTPS, with every
// failure the peer can show. Each download is checked for its whole result sequence,
// the single finish, and what the target file holds afterwards.
class tst_DownloadManager : public QObject
{
    Q_OBJECT

private:
    // The storage's folder, served by both peers. Blobs live under its "halvora" subfolder.
    QTemporaryDir m_storageDir;
    // Holds every download target. verifyNoLeftovers requires that it hold nothing but the target
    // being checked.
    QTemporaryDir m_localDir;
    std::unique_ptr<StoragePeer> m_http;
    std::unique_ptr<StoragePeer> m_https;
    // Creates its certificates in initTestCase, and is trusted for clients there so that HTTPS
    // downloads accept the peer.
    TestTls m_tls;
    // At 20000 bytes it is longer than m_body's 12345, so a download that wrote over it without
    // truncating would leave an old tail.
    const QByteArray m_oldBody = QByteArray(20000, 'o');
    const QByteArray m_body = bodyOfSize(12345);

    // Stays empty, with a count of 0, when the download does not finish within the wait, so the
    // finish-count check then fails.
    struct Outcome
    {
        QList<DownloadResult> results;
        int finishedCount = 0;
    };

    // Runs one download to the end and returns everything its future delivered.
    static Outcome download(DownloadManager &manager, const QUrl &url, const QString &path)
    {
        // The spy is connected before setFuture, so a finish signalled as soon as the future is
        // set is still counted.
        QFutureWatcher<DownloadResult> watcher;
        QSignalSpy finished(&watcher, &QFutureWatcher<DownloadResult>::finished);
        watcher.setFuture(manager.downloadToFile(url, path));
        Outcome outcome;
        // wait returns false when the signal arrived before it began waiting, so an empty spy is
        // what marks a real timeout.
        if (!finished.wait(120000) && finished.isEmpty())
            return outcome;
        // A second finish would arrive with the first; give it the chance.
        QTest::qWait(20);
        outcome.finishedCount = int(finished.size());
        outcome.results = watcher.future().results();
        return outcome;
    }

    // One string per result, in order: kSuccess for a success, otherwise its error text.
    static QStringList describe(const QList<DownloadResult> &results)
    {
        QStringList texts;
        for (const DownloadResult &result : results)
            texts.append(result.success ? kSuccess : result.pathOrError);
        return texts;
    }

    // Lists must have the same length. A "*" entry accepts any non-empty text except a write
    // failure or success; every other entry must match exactly.
    static bool matches(const QStringList &actual, const QStringList &expected)
    {
        if (actual.size() != expected.size())
            return false;
        for (qsizetype i = 0; i < actual.size(); ++i) {
            if (expected.at(i) == kAnyNetworkError) {
                if (actual.at(i).isEmpty() || actual.at(i) == kCouldNotWrite || actual.at(i) == kSuccess)
                    return false;
            } else if (actual.at(i) != expected.at(i)) {
                return false;
            }
        }
        return true;
    }

    QString localPath(const QString &name) const { return m_localDir.filePath(name); }

    // Nothing but the target itself may remain: no temporary files beside it.
    void verifyNoLeftovers(const QString &target)
    {
        // Hidden files are listed too, so a dot-named temporary file left beside the target is
        // caught.
        const QStringList entries = QDir(QFileInfo(target).absolutePath()).entryList(QDir::Files | QDir::Hidden);
        for (const QString &entry : entries)
            QVERIFY2(entry == QFileInfo(target).fileName(), qPrintable(QStringLiteral("left behind: ") + entry));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_storageDir.isValid());
        QVERIFY(m_localDir.isValid());
        // Three blobs: firmware.bin is the body. notice.xml is XML but not an error document.
        // error-as-file.xml is an error document stored as an ordinary blob.
        QVERIFY(ExternalTools::writeFile(m_storageDir.filePath(QStringLiteral("halvora/firmware.bin")), m_body));
        QVERIFY(ExternalTools::writeFile(m_storageDir.filePath(QStringLiteral("halvora/notice.xml")),
                                         "<?xml version=\"1.0\"?><Notice><Code>Kept</Code></Notice>"));
        QVERIFY(ExternalTools::writeFile(m_storageDir.filePath(QStringLiteral("halvora/error-as-file.xml")),
                                         "<?xml version=\"1.0\"?><Error><Code>ServerBusy</Code></Error>"));

        // Both peers serve the same folder, so every blob can be fetched over HTTP and HTTPS
        // alike.
        m_http = std::make_unique<StoragePeer>(m_storageDir.path());
        QVERIFY(m_http->start());
        QVERIFY(m_tls.create(m_storageDir.filePath(QStringLiteral("tls"))));
        // Must come before any HTTPS download, which would otherwise reject the test certificate.
        m_tls.trustForClients();
        m_https = std::make_unique<StoragePeer>(m_storageDir.path());
        m_https->setTlsConfiguration(m_tls.serverConfiguration());
        QVERIFY(m_https->start());
        m_http->setSlowPace(700, 5ms);
        m_https->setSlowPace(700, 5ms);
    }

    void routes_data()
    {
        QTest::addColumn<bool>("tls");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("blob");
        QTest::addColumn<bool>("oldFile");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("contentType");
        QTest::addColumn<FileAfter>("fileAfter");
        QTest::addColumn<QString>("storageCode");

        const QString octets = QStringLiteral("application/octet-stream");
        const QString firmware = QStringLiteral("firmware.bin");
        const QString missing = QStringLiteral("missing.bin");
        const QStringList success{kSuccess};
        // Builds the failure text for a storage error code taken from an error document.
        const auto refused = [](const QString &code) {
            return QStringList{QStringLiteral("The storage answered with the error ") + code};
        };
        const QStringList serverError{QStringLiteral("The storage answered with the status 500 Internal Server Error")};
        const QStringList cut{QStringLiteral("The storage closed the connection before the answer was complete")};

        // Columns: plain or TLS peer, fault route ("" for none), blob name, whether an old file is
        // there first, expected results, content type on success, file afterwards, and the storage
        // code whose debug line is expected.
        QTest::newRow("new file") << false << "" << firmware << false << success << octets << FileAfter::NewBody << "";
        QTest::newRow("over a longer old file, no old tail")
            << false << "" << firmware << true << success << octets << FileAfter::NewBody << "";
        QTest::newRow("no content type") << false << "notype" << firmware << true << success << "" << FileAfter::NewBody
                                         << "";
        QTest::newRow("empty body replaces the old file")
            << false << "empty" << firmware << true << success << octets << FileAfter::Empty << "";
        QTest::newRow("slow body in many pieces")
            << false << "slow" << firmware << true << success << octets << FileAfter::NewBody << "";
        // XML that is not a storage error document is written as the body.
        QTest::newRow("XML body of another kind is data")
            << false << ""
            << "notice.xml" << false << success << octets << FileAfter::NewBody << "";
        QTest::newRow("storage error document, old file kept")
            << false << "" << missing << true << refused("BlobNotFound") << "" << FileAfter::OldBody << "BlobNotFound";
        QTest::newRow("storage error document, nothing written")
            << false << "" << missing << false << refused("BlobNotFound") << "" << FileAfter::Absent << "BlobNotFound";
        QTest::newRow("error document split over many reads")
            << false << "slow" << missing << true << refused("BlobNotFound") << "" << FileAfter::OldBody
            << "BlobNotFound";
        // A 200 answer whose body is an error document is still refused, and the old file stays.
        QTest::newRow("error document served with status 200")
            << false << ""
            << "error-as-file.xml" << true << refused("ServerBusy") << "" << FileAfter::OldBody << "ServerBusy";
        // A 500 answer is refused from its status line; its HTML body never reaches the target.
        QTest::newRow("HTML error page is not written")
            << false << "html500" << firmware << true << serverError << "" << FileAfter::OldBody << "";
        QTest::newRow("HTML error page, nothing written")
            << false << "html500" << firmware << false << serverError << "" << FileAfter::Absent << "";
        QTest::newRow("body cut half way, old file kept")
            << false << "cut" << firmware << true << cut << "" << FileAfter::OldBody << "";
        QTest::newRow("body cut half way, nothing written")
            << false << "cut" << firmware << false << cut << "" << FileAfter::Absent << "";
        QTest::newRow("https new file") << true << "" << firmware << true << success << octets << FileAfter::NewBody
                                        << "";
        QTest::newRow("https storage error document")
            << true << "" << missing << true << refused("BlobNotFound") << "" << FileAfter::OldBody << "BlobNotFound";
        QTest::newRow("https body cut half way")
            << true << "cut" << firmware << true << cut << "" << FileAfter::OldBody << "";
        QTest::newRow("https slow body") << true << "slow" << firmware << false << success << octets
                                         << FileAfter::NewBody << "";
    }
    // Each row gets its own target, named after its data tag, so rows cannot see each other's
    // files.
    void routes()
    {
        QFETCH(bool, tls);
        QFETCH(QString, fault);
        QFETCH(QString, blob);
        QFETCH(bool, oldFile);
        QFETCH(QStringList, expected);
        QFETCH(QString, contentType);
        QFETCH(FileAfter, fileAfter);
        QFETCH(QString, storageCode);

        StoragePeer &peer = tls ? *m_https : *m_http;
        // Fault rows go through the peer's fault route, which serves the same blob with the named
        // misbehaviour.
        const QUrl base = fault.isEmpty() ? peer.baseUrl() : peer.faultUrl(fault);
        const QUrl url(base.toString() + QStringLiteral("halvora/") + blob);
        const QString target = localPath(QStringLiteral("target-%1").arg(QTest::currentDataTag()).replace(' ', '_'));
        // Clears whatever an earlier run left, so that an Absent row sees nothing created by this
        // download.
        QFile::remove(target);
        if (oldFile)
            QVERIFY(ExternalTools::writeFile(target, m_oldBody));
        // QTest fails a row whose ignored message never comes, so this also proves the code is
        // logged.
        if (!storageCode.isEmpty())
            QTest::ignoreMessage(
                QtDebugMsg,
                qPrintable(QStringLiteral("Error occured while downloading from Azure: \"%1\"").arg(storageCode)));

        DownloadManager manager;
        const Outcome outcome = download(manager, url, target);

        // Exactly one finish, however the download ended.
        QCOMPARE(outcome.finishedCount, 1);
        const QStringList actual = describe(outcome.results);
        QVERIFY2(matches(actual, expected), qPrintable(actual.join(QStringLiteral(" | "))));
        // Only a success carries the target path and the answer's content type; a failure never
        // carries a content type.
        if (outcome.results.constLast().success) {
            QCOMPARE(outcome.results.constLast().pathOrError, target);
            QCOMPARE(outcome.results.constLast().contentType, contentType);
        }
        for (const DownloadResult &result : outcome.results) {
            if (!result.success)
                QVERIFY(result.contentType.isEmpty());
        }

        switch (fileAfter) {
        case FileAfter::NewBody:
            // The new body is compared by sha256sum with the blob as served, never with the code's
            // own view of it.
            QCOMPARE(ExternalTools::sha256sumHex(target),
                     ExternalTools::sha256sumHex(m_storageDir.filePath(QStringLiteral("halvora/") + blob)));
            break;
        case FileAfter::OldBody:
            QCOMPARE(ExternalTools::readFile(target), m_oldBody);
            break;
        case FileAfter::Empty:
            QVERIFY(QFileInfo(target).isFile());
            QCOMPARE(QFileInfo(target).size(), 0);
            break;
        case FileAfter::Absent:
            QVERIFY(!QFileInfo::exists(target));
            break;
        }
        QFile::remove(target);
        verifyNoLeftovers(target);
    }

    void unwritableDestinationSendsNoRequest()
    {
        // Earlier tests' requests are cleared, so the check below sees only this download's.
        m_http->clearRequests();
        DownloadManager manager;
        const Outcome outcome = download(manager, QUrl(m_http->baseUrl().toString() + "halvora/firmware.bin"),
                                         localPath(QStringLiteral("no/such/folder/firmware.bin")));
        QCOMPARE(outcome.finishedCount, 1);
        QCOMPARE(describe(outcome.results), QStringList{QStringLiteral("Could not open output file")});
        // Gives any request that had been sent time to reach the peer before checking that none
        // did.
        QTest::qWait(50);
        QVERIFY(m_http->requests().isEmpty());
        // The missing folders are not created.
        QVERIFY(!QFileInfo::exists(localPath(QStringLiteral("no"))));
    }

    // A destination that is no regular file (a device the test made, a named pipe, a
    // link that leads nowhere) is refused before anything is asked, and left as it is:
    // neither replaced nor written through.
    void destinationThatIsNoFileIsLeftAlone_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("a link to a device") << "device";
        QTest::newRow("a named pipe") << "pipe";
        QTest::newRow("a link to nothing") << "dangling";
    }
    void destinationThatIsNoFileIsLeftAlone()
    {
        QFETCH(QString, kind);
        m_http->clearRequests();
        const QString target = localPath(kind + QStringLiteral("-versionInfo.data"));
        const QString elsewhere = localPath(kind + QStringLiteral("-elsewhere"));
        // A named pipe sits at the target itself. The other kinds make the target a link to
        // "elsewhere", which only the device row creates.
        if (kind == "pipe") {
            QVERIFY(makeNamedPipe(target));
        } else {
            QString skip;
            // Making a device node may need rights the process lacks, so the row is skipped with
            // the reason given.
            if (kind == "device" && !makeDeviceNode(elsewhere, &skip))
                QSKIP(qPrintable(skip));
            QVERIFY(QFile::link(elsewhere, target));
        }
        // The warning names the target's file name; QTest fails the row if it never comes.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("^Not downloading .* - " + kind + "-versionInfo.data is "));
        DownloadManager manager;
        const Outcome outcome = download(manager, QUrl(m_http->baseUrl().toString() + "halvora/versionInfo.data"),
                                         target);
        QCOMPARE(describe(outcome.results), QStringList{QStringLiteral("Could not open output file")});
        QVERIFY(m_http->requests().isEmpty());
        // Each kind is still what it was: the pipe a pipe, the links links, the device where the
        // link leads.
        QCOMPARE(isNamedPipe(target), kind == "pipe");
        QCOMPARE(QFileInfo(target).isSymLink(), kind != "pipe");
        QCOMPARE(isDeviceNode(elsewhere), kind == "device");
        QCOMPARE(QFileInfo::exists(elsewhere), kind == "device");
        QFile::remove(target);
        QFile::remove(elsewhere);
    }

    void unreachableStorage()
    {
        // A port that was just free on loopback: the connection is refused.
        quint16 port = 0;
        {
            // The probe is gone at the end of its block, so nothing listens on the port it was
            // given.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            port = probe.serverPort();
        }
        const QString target = localPath(QStringLiteral("unreachable.bin"));
        QVERIFY(ExternalTools::writeFile(target, m_oldBody));
        DownloadManager manager;
        const Outcome outcome =
            download(manager, QUrl(QStringLiteral("http://127.0.0.1:%1/halvora/firmware.bin").arg(port)), target);
        QCOMPARE(outcome.finishedCount, 1);
        // The network layer's own text for a refused connection.
        QCOMPARE(describe(outcome.results), QStringList{QStringLiteral("Connection refused")});
        QCOMPARE(ExternalTools::readFile(target), m_oldBody);
        QFile::remove(target);
        verifyNoLeftovers(target);
    }

    // A connection that goes silent ends in a failure once the transfer limit passes,
    // instead of holding the download open for ever.
    void stalledTransferEnds()
    {
        const QString target = localPath(QStringLiteral("stalled.bin"));
        QVERIFY(ExternalTools::writeFile(target, m_oldBody));
        DownloadManager manager;
        // With 300 ms, the failure text reads "0.3 s".
        manager.setTransferTimeout(300ms);
        const Outcome outcome = download(
            manager, QUrl(m_http->faultUrl(QStringLiteral("stall")).toString() + "halvora/firmware.bin"), target);
        QCOMPARE(outcome.finishedCount, 1);
        // Silence is too slow as well: whichever tells first.
        const QStringList actual = describe(outcome.results);
        QCOMPARE(actual, QStringList{QStringLiteral("The storage sends too slowly: less than 1 KB/s over 0.3 s")});
        QCOMPARE(ExternalTools::readFile(target), m_oldBody);
        QFile::remove(target);
        verifyNoLeftovers(target);
    }

    // A transfer that keeps trickling ends too: one that brings less than 1 KiB a second
    // over the transfer limit ends with that reason, however long its body would last.
    void tooSlowTransferEnds_data()
    {
        QTest::addColumn<bool>("https");
        QTest::newRow("http") << false;
        QTest::newRow("https") << true;
    }
    // The peer's trickle route sends one piece every 100 ms. The failure must arrive after about 2
    // s, long before the body would end.
    void tooSlowTransferEnds()
    {
        QFETCH(bool, https);
        const QString target = localPath(QStringLiteral("trickled.bin"));
        QVERIFY(ExternalTools::writeFile(target, m_oldBody));
        StoragePeer &peer = https ? *m_https : *m_http;
        peer.setTrickleInterval(100ms);
        DownloadManager manager;
        manager.setTransferTimeout(2000ms);
        QFutureWatcher<DownloadResult> watcher;
        QSignalSpy finished(&watcher, &QFutureWatcher<DownloadResult>::finished);
        // 12,345 bytes at ten a second would take twenty minutes.
        watcher.setFuture(manager.downloadToFile(
            QUrl(peer.faultUrl(QStringLiteral("trickle")).toString() + "halvora/firmware.bin"), target));
        // 30 s is far beyond the 2 s limit, yet far below the twenty minutes the trickle would
        // take.
        QVERIFY2(finished.wait(30000) || !finished.isEmpty(), "the transfer still runs after 30 s");
        const QStringList actual = describe(watcher.future().results());
        QVERIFY2(matches(actual, {QStringLiteral("The storage sends too slowly: less than 1 KB/s over 2 s")}),
                 qPrintable(actual.join(" | ")));
        QCOMPARE(ExternalTools::readFile(target), m_oldBody);
        QFile::remove(target);
        verifyNoLeftovers(target);
    }

    // A caller cancels its download's future: the transfer ends at once and the old
    // file is kept.
    void cancelledTransferEnds()
    {
        // A file only this test asks for, so that no other test's request counts here.
        QVERIFY(ExternalTools::writeFile(m_storageDir.filePath(QStringLiteral("halvora/cancelled-source.bin")),
                                         m_body));
        // The paths as the peer records requests: the cancelled one goes through the trickle
        // route, the repeat does not.
        const QString cancelledPath = QStringLiteral("/fault/trickle/halvora/cancelled-source.bin");
        const QString againPath = QStringLiteral("/halvora/cancelled-source.bin");
        const QString target = localPath(QStringLiteral("cancelled.bin"));
        QVERIFY(ExternalTools::writeFile(target, m_oldBody));
        // Whatever fails here, the file does not stand in the way of the tests after it.
        const auto removeTarget = qScopeGuard([&target] { QFile::remove(target); });
        m_http->setTrickleInterval(100ms);
        DownloadManager manager;
        QFutureWatcher<DownloadResult> watcher;
        QSignalSpy finished(&watcher, &QFutureWatcher<DownloadResult>::finished);
        QSignalSpy progress(&watcher, &QFutureWatcher<DownloadResult>::progressValueChanged);
        // mid(1) drops the leading slash, since baseUrl ends with one.
        watcher.setFuture(manager.downloadToFile(QUrl(m_http->baseUrl().toString() + cancelledPath.mid(1)), target));
        // Cancelled once a byte of the body has arrived: the watcher reports a progress of
        // 0 as soon as it watches, before the request has even reached the storage.
        QTRY_VERIFY_WITH_TIMEOUT(!progress.isEmpty() && progress.constLast().at(0).toInt() > 0, 20000);
        // Exactly one request has reached the storage before cancelling.
        QCOMPARE(m_http->requestCount(cancelledPath), 1);
        // Cancelling through the watcher cancels the future the manager returned.
        watcher.cancel();
        QVERIFY(finished.wait(20000) || !finished.isEmpty());
        QCOMPARE(ExternalTools::readFile(target), m_oldBody);
        verifyNoLeftovers(target);
        // Asked again, it is fetched again.
        m_http->setTrickleInterval(1ms);
        // The same manager downloads to the same target again.
        const Outcome again = download(manager, QUrl(m_http->baseUrl().toString() + againPath.mid(1)), target);
        QCOMPARE(describe(again.results), QStringList{kSuccess});
        // Each download asked the storage once: the cancelled one was not asked again.
        QCOMPARE(m_http->requestCount(cancelledPath), 1);
        QCOMPARE(m_http->requestCount(againPath), 1);
    }

    // The disk refuses the body part way (a file-size limit stands in for a full disk):
    // the transfer is aborted and the old file is kept.
    void writeFailureAbortsAndKeepsOldFile()
    {
        // 2 MiB is far beyond the 256 KiB file-size limit set below, so writing fails part way.
        const QByteArray large = bodyOfSize(2 * 1024 * 1024);
        QVERIFY(ExternalTools::writeFile(m_storageDir.filePath(QStringLiteral("halvora/large.bin")), large));
        const QString target = localPath(QStringLiteral("limited.bin"));
        QVERIFY(ExternalTools::writeFile(target, m_oldBody));

        rlimit saved{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
        // Past the limit the kernel sends SIGXFSZ, which ends the process by default. Ignoring it
        // makes the write fail with an error instead.
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved;
        limited.rlim_cur = 256 * 1024;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
        DownloadManager manager;
        const Outcome outcome = download(manager, QUrl(m_http->baseUrl().toString() + "halvora/large.bin"), target);
        // Limit and handler are restored before any check, so reading the target and every later
        // test run without them.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previousHandler);

        QCOMPARE(outcome.finishedCount, 1);
        const QStringList actual = describe(outcome.results);
        QVERIFY2(matches(actual, {kCouldNotWrite}), qPrintable(actual.join(" | ")));
        QCOMPARE(ExternalTools::readFile(target), m_oldBody);
        QFile::remove(target);
        verifyNoLeftovers(target);
    }

    // An answer beyond the caller's bound is refused, whether its length is announced or
    // only counted as it arrives, and the old file is kept; an answer of the bound is taken.
    void answerBeyondTheBoundIsRefused_data()
    {
        QTest::addColumn<bool>("https");
        QTest::addColumn<qint64>("bound");
        QTest::addColumn<QStringList>("expected");
        // The bound is given in whole MB, rounded down, so 12344 bytes reads as 0.
        const QString refused = QStringLiteral("The storage's answer is larger than 0 MB");
        // One byte below the body's 12345 bytes.
        QTest::newRow("one byte beyond") << false << qint64(12344) << QStringList{refused};
        QTest::newRow("far beyond, https") << true << qint64(1000) << QStringList{refused};
        // A bound equal to the body's size is not exceeded, so the download succeeds.
        QTest::newRow("the bound itself") << false << qint64(12345) << QStringList{kSuccess};
    }
    void answerBeyondTheBoundIsRefused()
    {
        QFETCH(bool, https);
        QFETCH(qint64, bound);
        QFETCH(QStringList, expected);
        const QString target = localPath(QStringLiteral("bounded.bin"));
        QVERIFY(ExternalTools::writeFile(target, m_oldBody));
        DownloadManager manager;
        QFutureWatcher<DownloadResult> watcher;
        QSignalSpy finished(&watcher, &QFutureWatcher<DownloadResult>::finished);
        const StoragePeer &peer = https ? *m_https : *m_http;
        watcher.setFuture(manager.downloadToFile(QUrl(peer.baseUrl().toString() + "halvora/firmware.bin"), target,
                                                 bound));
        QVERIFY(finished.wait(120000) || !finished.isEmpty());
        const QStringList actual = describe(watcher.future().results());
        QVERIFY2(matches(actual, expected), qPrintable(actual.join(" | ")));
        // The new body only on success; otherwise the old file untouched.
        QCOMPARE(ExternalTools::readFile(target), expected == QStringList{kSuccess} ? m_body : m_oldBody);
        QFile::remove(target);
        verifyNoLeftovers(target);
    }

    // A body without end is held in memory only up to the cap, however long the
    // window's thread is kept from reading it: what arrives meanwhile waits in the
    // network, not in the program.
    void endlessBodyHeldWithinTheCap_data()
    {
        QTest::addColumn<bool>("https");
        QTest::newRow("http") << false;
        QTest::newRow("https") << true;
    }
    void endlessBodyHeldWithinTheCap()
    {
        QFETCH(bool, https);
        // The bound passed to downloadToFile; growth is measured against it.
        constexpr qint64 cap = 1024 * 1024;
        // The peer answers from a thread of its own, so that it goes on sending while
        // this thread is busy.
        QThread peerThread;
        QObject inPeerThread;
        inPeerThread.moveToThread(&peerThread);
        peerThread.start();
        StoragePeer *peer = nullptr;
        // BlockingQueuedConnection waits until the peer exists and is started, before its URL is
        // read below.
        QMetaObject::invokeMethod(
            &inPeerThread,
            [&] {
                peer = new StoragePeer(m_storageDir.path());
                if (https)
                    peer->setTlsConfiguration(m_tls.serverConfiguration());
                // Far beyond the 1 MiB cap, so the body lasts as long as the test needs.
                peer->setEndlessSize(qint64(256) << 20);
                peer->start();
            },
            Qt::BlockingQueuedConnection);
        // The peer is deleted on its own thread, then the thread stops, whichever way the test
        // leaves.
        const auto stopPeer = qScopeGuard([&] {
            QMetaObject::invokeMethod(
                &inPeerThread, [&] { delete peer; }, Qt::BlockingQueuedConnection);
            peerThread.quit();
            peerThread.wait();
        });
        const QString target = localPath(QStringLiteral("endless.bin"));
        QVERIFY(ExternalTools::writeFile(target, m_oldBody));

        DownloadManager manager;
        QFutureWatcher<DownloadResult> watcher;
        QSignalSpy finished(&watcher, &QFutureWatcher<DownloadResult>::finished);
        QSignalSpy progress(&watcher, &QFutureWatcher<DownloadResult>::progressValueChanged);
        watcher.setFuture(manager.downloadToFile(
            QUrl(peer->faultUrl(QStringLiteral("endless")).toString() + "firmware.bin"), target, cap));
        // The download has started before memory is measured.
        QTRY_VERIFY_WITH_TIMEOUT(!progress.isEmpty() || !finished.isEmpty(), 30000);
        const qint64 before = allocatedBytes();
        // The window's thread busy with other things, the network still delivering.
        QThread::sleep(2);
        const qint64 grown = allocatedBytes() - before;
        qInfo() << "held while the window's thread was busy:" << grown / 1024 << "KiB";
        // Growth must stay below four times the cap, 4 MiB here, however much the peer sent
        // meanwhile.
        QVERIFY2(grown < 4 * cap, qPrintable(QStringLiteral("%1 KiB held").arg(grown / 1024)));

        QVERIFY(finished.wait(60000) || !finished.isEmpty());
        const QStringList actual = describe(watcher.future().results());
        // The cap of 1 MiB reads as "1 MB" in the refusal.
        QVERIFY2(matches(actual, {QStringLiteral("The storage's answer is larger than 1 MB")}),
                 qPrintable(actual.join(" | ")));
        QCOMPARE(ExternalTools::readFile(target), m_oldBody);
        QFile::remove(target);
        verifyNoLeftovers(target);
    }

    // An answer within the cap arrives whole whatever its framing or packing, as servers
    // and proxies send it: in chunks, packed with gzip or deflate, without a length up to
    // the connection's end, or from where a redirect leads. A redirect without end is
    // refused for that.
    void framedAnswersArriveWhole_data()
    {
        // The rows count on HostileStorage sending the head, then piece repeatedly until bodySize
        // bytes have gone, then the tail.
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QByteArray>("piece");
        QTest::addColumn<qint64>("bodySize");
        QTest::addColumn<QByteArray>("tail");
        QTest::addColumn<QByteArray>("expected"); // the file's bytes; empty when refused
        QTest::addColumn<QString>("refusal");
        const QByteArray ok = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n";
        // A chunk declaring 0x2000 bytes followed by exactly 8192 bytes; 100 of them make the
        // body.
        const QByteArray chunk = "2000\r\n" + QByteArray(8192, 'c') + "\r\n";
        QTest::newRow("chunks of 8 KiB and the last chunk")
            << ok + "Transfer-Encoding: chunked\r\n\r\n"
            << chunk << qint64(chunk.size()) * 100 << QByteArray("0\r\n\r\n") << QByteArray(8192 * 100, 'c')
            << QString();
        // 8 MiB of zeros gzipped; the file must hold the unpacked bytes.
        const QByteArray gzipped = packedZeros(qint64(8) << 20, 31);
        QTest::newRow("gzip of announced length")
            << ok + "Content-Encoding: gzip\r\nContent-Length: " + QByteArray::number(gzipped.size()) + "\r\n\r\n"
            << gzipped << qint64(gzipped.size()) << QByteArray() << QByteArray(8 << 20, '\0') << QString();
        const QByteArray deflated = packedZeros(qint64(8) << 20, 15);
        // The whole zlib stream in one chunk, its size written in hex, closed by the tail's last
        // chunk.
        QTest::newRow("deflate in one chunk") << ok + "Content-Encoding: deflate\r\nTransfer-Encoding: chunked\r\n\r\n"
                                                     + QByteArray::number(deflated.size(), 16) + "\r\n"
                                              << deflated << qint64(deflated.size()) << QByteArray("\r\n0\r\n\r\n")
                                              << QByteArray(8 << 20, '\0') << QString();
        // Raw DEFLATE under the name "deflate", as some servers send it.
        const QByteArray raw = packedZeros(qint64(1) << 20, -15);
        QTest::newRow("raw deflate of announced length")
            << ok + "Content-Encoding: deflate\r\nContent-Length: " + QByteArray::number(raw.size()) + "\r\n\r\n"
            << raw << qint64(raw.size()) << QByteArray() << QByteArray(1 << 20, '\0') << QString();
        // 100 pieces of 1000 bytes with no length; the connection's end ends the body.
        QTest::newRow("no length, up to the connection's end")
            << ok + "\r\n"
            << QByteArray(1000, 'u') << qint64(100000) << QByteArray() << QByteArray(100000, 'u') << QString();
        // Redirects to the real peer, so the file must hold m_body.
        QTest::newRow("redirected to the storage")
            << "HTTP/1.1 302 Found\r\nLocation: " + m_http->baseUrl().toEncoded()
                   + "halvora/firmware.bin\r\n"
                     "Content-Length: 0\r\n\r\n"
            << QByteArray("x") << qint64(0) << QByteArray() << m_body << QString();
        // A relative Location back to the same path on the same server, so every answer redirects
        // again.
        QTest::newRow("redirected in a circle") << QByteArray(
            "HTTP/1.1 301 Moved Permanently\r\nLocation: /halvora/firmware.bin\r\nContent-Length: 0\r\n\r\n")
                                                << QByteArray("x") << qint64(0) << QByteArray() << QByteArray()
                                                << QStringLiteral("The storage redirects more than 10 times");
    }
    void framedAnswersArriveWhole()
    {
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, piece);
        QFETCH(qint64, bodySize);
        QFETCH(QByteArray, tail);
        QFETCH(QByteArray, expected);
        QFETCH(QString, refusal);
        // Answers without a length end with the connection: the others stay open, so that
        // their end is read from their framing alone.
        const bool toTheEnd = !head.contains("Content-Length") && !head.contains("chunked");
        HostileStorage storage(head, piece, bodySize, tail,
                               toTheEnd ? HostileStorage::AtTheEnd::Close : HostileStorage::AtTheEnd::HoldOpen);
        QVERIFY(storage.start());
        const QString target = localPath(QStringLiteral("framed.bin"));
        QVERIFY(ExternalTools::writeFile(target, m_oldBody));
        const auto removeTarget = qScopeGuard([&target] { QFile::remove(target); });
        DownloadManager manager;
        const Outcome outcome = download(manager, storage.url(), target);
        QCOMPARE(outcome.finishedCount, 1);
        QCOMPARE(describe(outcome.results), QStringList{refusal.isEmpty() ? kSuccess : refusal});
        // A refused answer must leave the old file.
        QCOMPARE(ExternalTools::sha256sumHex(target),
                 ExternalTools::sha256sumHex(refusal.isEmpty() ? expected : m_oldBody));
        verifyNoLeftovers(target);
    }

    // However the storage frames its answer (one chunk declared beyond any file, chunks
    // without end, a small body that unpacks without end, a head without end), the
    // download ends at once with the reason that stops it, and the process holds no
    // more than a fraction of the cap meanwhile: what arrives is counted where it
    // arrives, and read no further ahead than the read buffer.
    void hostileAnswerEndsWithItsReason_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QByteArray>("piece");
        QTest::addColumn<qint64>("bodySize");
        QTest::addColumn<qint64>("cap");
        QTest::addColumn<QString>("expected");
        // The head of a chunked answer, ending with the blank line.
        const QByteArray chunked = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                                   "Transfer-Encoding: chunked\r\n\r\n";
        const QByteArray zeros(64 * 1024, '\0');
        // The refusal gives the cap in whole MB: 16 << 20 gives "16".
        const auto larger = [](qint64 cap) {
            return QStringLiteral("The storage's answer is larger than %1 MB").arg(cap >> 20);
        };
        // The storage sends 256 MiB beyond the cap, then nothing more on an open connection.
        constexpr qint64 beyond = qint64(256) << 20;
        // Caps of 16, 64 and 256 MiB, each sent 256 MiB beyond it in pieces of 64 KiB zeros.
        for (const qint64 cap : {qint64(16) << 20, qint64(64) << 20, qint64(256) << 20}) {
            QTest::addRow("one chunk of 7fffffffffffffff, %lld MiB cap", cap >> 20)
                << chunked + "7fffffffffffffff\r\n"
                << zeros << cap + beyond << cap << larger(cap);
        }
        constexpr qint64 cap = qint64(16) << 20;
        QTest::newRow("one chunk of 1 GiB with an extension") << chunked + "40000000;name=value\r\n"
                                                              << zeros << cap + beyond << cap << larger(cap);
        // At the 16 MiB cap, 8 * cap is 128 MiB of 8 KiB chunks that never reach a last chunk.
        QTest::newRow("chunks of 8 KiB without end") << chunked << "2000\r\n" + QByteArray(8192, 'z') + "\r\n"
                                                     << 8 * cap << cap << larger(cap);

        // 256 MiB of zeros packed into a few hundred KiB.
        const QByteArray gzipBomb = packedZeros(qint64(256) << 20, 31);
        const QByteArray deflateBomb = packedZeros(qint64(256) << 20, 15);
        // The bombs must really be small: under 1 MiB on the wire for 256 MiB unpacked.
        QVERIFY(!gzipBomb.isEmpty() && gzipBomb.size() < (1 << 20));
        QVERIFY(!deflateBomb.isEmpty() && deflateBomb.size() < (1 << 20));
        QTest::newRow("gzip bomb of announced length")
            << "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " + QByteArray::number(gzipBomb.size())
                   + "\r\n\r\n"
            << gzipBomb << qint64(gzipBomb.size()) << cap << larger(cap);
        // chopped(2) drops the head's final blank line so another header fits before it is closed
        // again.
        QTest::newRow("deflate bomb in one chunk") << chunked.chopped(2) + "Content-Encoding: deflate\r\n\r\n"
                                                          + QByteArray::number(deflateBomb.size(), 16) + "\r\n"
                                                   << deflateBomb << qint64(deflateBomb.size()) << cap << larger(cap);
        // No status line and no blank line: header lines of about 1 KiB repeated up to 32 MiB.
        QTest::newRow("head without end")
            << QByteArray() << QByteArray("X-Filler: " + QByteArray(1000, 'f') + "\r\n") << 2 * cap << cap
            << QStringLiteral("The storage's answer has more than 64 KB of headers");
    }
    void hostileAnswerEndsWithItsReason()
    {
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, piece);
        QFETCH(qint64, bodySize);
        QFETCH(qint64, cap);
        QFETCH(QString, expected);
        HostileStorage storage(head, piece, bodySize);
        QVERIFY(storage.start());
        const QString target = localPath(QStringLiteral("hostile.bin"));
        QVERIFY(ExternalTools::writeFile(target, m_oldBody));
        const auto removeTarget = qScopeGuard([&target] { QFile::remove(target); });

        DownloadManager manager;
        // Once the storage falls silent a download that did not end at the cap ends here.
        manager.setTransferTimeout(20s);
        QFutureWatcher<DownloadResult> watcher;
        QSignalSpy finished(&watcher, &QFutureWatcher<DownloadResult>::finished);
        // A timer samples allocated memory every 5 ms from this thread, keeping the highest value
        // seen while the download runs.
        const qint64 before = allocatedBytes();
        qint64 peak = before;
        QTimer sampler;
        connect(&sampler, &QTimer::timeout, this, [&peak] { peak = qMax(peak, allocatedBytes()); });
        sampler.start(5);
        watcher.setFuture(manager.downloadToFile(storage.url(), target, cap));
        QVERIFY(finished.wait(120000) || !finished.isEmpty());
        sampler.stop();
        const qint64 held = peak - before;
        qInfo("sent %lld MiB, held at most %lld MiB", storage.sentBytes() >> 20, held >> 20);
        QCOMPARE(describe(watcher.future().results()), QStringList{expected});
        // Held memory must stay under half the cap, 8 MiB at a cap of 16 MiB, however much the
        // storage sent.
        QVERIFY2(held < cap / 2,
                 qPrintable(QStringLiteral("%1 MiB held at a cap of %2 MiB").arg(held >> 20).arg(cap >> 20)));
        QCOMPARE(ExternalTools::readFile(target), m_oldBody);
        verifyNoLeftovers(target);
    }

    void largeBodyArrivesWhole()
    {
        const QString source = m_storageDir.filePath(QStringLiteral("halvora/eight-mib.bin"));
        // 8 MiB plus 7 bytes, so the body's end does not fall on a power-of-two boundary.
        QVERIFY(ExternalTools::writeFile(source, bodyOfSize(8 * 1024 * 1024 + 7)));
        const QString target = localPath(QStringLiteral("eight-mib.bin"));
        DownloadManager manager;
        const Outcome outcome = download(manager, QUrl(m_https->baseUrl().toString() + "halvora/eight-mib.bin"),
                                         target);
        QCOMPARE(describe(outcome.results), QStringList{kSuccess});
        QCOMPARE(ExternalTools::sha256sumHex(target), ExternalTools::sha256sumHex(source));
        QFile::remove(target);
        QFile::remove(source);
    }

    void progressReachesTheBodySize()
    {
        const QString target = localPath(QStringLiteral("progress.bin"));
        DownloadManager manager;
        QFutureWatcher<DownloadResult> watcher;
        QSignalSpy finished(&watcher, &QFutureWatcher<DownloadResult>::finished);
        QSignalSpy progress(&watcher, &QFutureWatcher<DownloadResult>::progressValueChanged);
        // The slow route sends the body in many pieces, so more than one progress report can come.
        watcher.setFuture(manager.downloadToFile(
            QUrl(m_http->faultUrl(QStringLiteral("slow")).toString() + "halvora/firmware.bin"), target));
        QVERIFY(finished.wait(20000));
        QVERIFY(progress.size() > 1);
        // The maximum and the final value are both the body's 12345 bytes.
        QCOMPARE(watcher.progressMaximum(), int(m_body.size()));
        QCOMPARE(watcher.progressValue(), int(m_body.size()));
        // Every reported value must be higher than the one before.
        int previous = -1;
        for (const QList<QVariant> &arguments : progress) {
            QVERIFY(arguments.at(0).toInt() > previous);
            previous = arguments.at(0).toInt();
        }
        QFile::remove(target);
    }

    // The transfer may report the same count again, or even a smaller one: the future's
    // progress still only ever rises, and its end is reported once.
    void progressNeverRepeatsOrGoesBack()
    {
        const QString target = localPath(QStringLiteral("repeated.bin"));
        DownloadManager manager;
        // The storage falls silent after one piece; this limit then ends the download.
        manager.setTransferTimeout(1000ms);
        QFutureWatcher<DownloadResult> watcher;
        QSignalSpy finished(&watcher, &QFutureWatcher<DownloadResult>::finished);
        QSignalSpy progress(&watcher, &QFutureWatcher<DownloadResult>::progressValueChanged);
        watcher.setFuture(manager.downloadToFile(
            QUrl(m_http->faultUrl(QStringLiteral("stall")).toString() + "halvora/firmware.bin"), target));
        // The storage sends one piece and falls silent; the transfer then reports for itself.
        QTRY_VERIFY(!progress.isEmpty());
        // The manager's transfer object, a child of the manager, whose progress signal is emitted
        // by hand below.
        auto *transfer = manager.findChild<StorageTransfer *>();
        QVERIFY(transfer);
        const qint64 total = m_body.size();
        const qint64 first = progress.constLast().at(0).toLongLong();
        // Repeats and steps back: first twice, first + 10 then first + 5, total twice, then total
        // - 1 before total once more.
        for (const qint64 received : {first, first, first + 10, first + 5, total, total, total - 1, total}) {
            emit transfer->progress(received, total);
            QTest::qWait(50); // beyond the future's pace of progress reports
        }
        QVERIFY(finished.wait(20000));
        QList<int> values;
        for (const QList<QVariant> &arguments : progress)
            values << arguments.at(0).toInt();
        // Only rising values may reach the watcher, ending at the body's size.
        for (qsizetype i = 1; i < values.size(); ++i)
            QVERIFY2(values[i] > values[i - 1], qPrintable(QDebug::toString(values)));
        QCOMPARE(values.constLast(), int(total));
        QFile::remove(target);
    }

    // Downloads run side by side, each into its own file.
    void concurrentDownloadsStayApart()
    {
        DownloadManager manager;
        QFutureWatcher<DownloadResult> good;
        QFutureWatcher<DownloadResult> bad;
        QSignalSpy goodFinished(&good, &QFutureWatcher<DownloadResult>::finished);
        QSignalSpy badFinished(&bad, &QFutureWatcher<DownloadResult>::finished);
        // Only the failed download logs its storage code.
        QTest::ignoreMessage(QtDebugMsg, "Error occured while downloading from Azure: \"BlobNotFound\"");
        // A slow plain download and a missing blob over HTTPS run side by side on the same
        // manager.
        good.setFuture(manager.downloadToFile(
            QUrl(m_http->faultUrl(QStringLiteral("slow")).toString() + "halvora/firmware.bin"), localPath("a.bin")));
        bad.setFuture(manager.downloadToFile(QUrl(m_https->baseUrl().toString() + "halvora/missing.bin"),
                                             localPath("b.bin")));
        QVERIFY(goodFinished.wait(20000) || !goodFinished.isEmpty());
        // The failed one may have finished while the other was awaited, so the spy is checked
        // before waiting.
        QVERIFY(!badFinished.isEmpty() || badFinished.wait(20000));
        QCOMPARE(describe(good.future().results()), QStringList{kSuccess});
        QVERIFY(!bad.future().results().constFirst().success);
        QCOMPARE(ExternalTools::readFile(localPath("a.bin")), m_body);
        // The failed download creates no file of its own.
        QVERIFY(!QFileInfo::exists(localPath("b.bin")));
        QFile::remove(localPath("a.bin"));
    }
};

HALVORA_TEST_GUILESS_MAIN(tst_DownloadManager)
#include "tst_DownloadManager.moc"
