/*
 * Checks how DownloadStorage builds URLs: the base comes from the environment variable named by
 * kBaseVariable or, when it is unset, a default https address, and fileUrl puts each relative path
 * below a "halvora" folder under that base. Each data row sets the variable just before calling
 * fileUrl, so the variable is read at call time, and cleanup unsets it so no row's base leaks into
 * the next test.
 */
#include "DownloadStorage.h"
#include "RegisteredTest.h"

#include <QTest>

class tst_DownloadStorage : public QObject
{
    Q_OBJECT

private slots:
    // Runs after every test function and data row, so a base set by one fileUrls row never becomes
    // the default seen by defaultNamesNoRealHost.
    void cleanup() { qunsetenv(DownloadStorage::kBaseVariable); }

    // Without configuration nothing real is reached: ".invalid" never resolves.
    void defaultNamesNoRealHost()
    {
        qunsetenv(DownloadStorage::kBaseVariable);
        QVERIFY(DownloadStorage::base().host().endsWith(QLatin1String(".invalid")));
        QCOMPARE(DownloadStorage::base().scheme(), QStringLiteral("https"));
        QCOMPARE(DownloadStorage::url().toString(), QStringLiteral("https://downloads.ostrel.invalid/halvora/"));
    }

    void fileUrls_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("file name") << "http://127.0.0.1:8080/"
                                   << "versionInfo.data"
                                   << "http://127.0.0.1:8080/halvora/versionInfo.data";
        // A base path without a trailing slash is still treated as a folder: "/store" plus the
        // file gives "/store/halvora/versionInfo.data", not a replacement of "store".
        QTest::newRow("base without trailing slash") << "http://127.0.0.1:8080/store"
                                                     << "versionInfo.data"
                                                     << "http://127.0.0.1:8080/store/halvora/versionInfo.data";
        QTest::newRow("listed relative path") << "https://[::1]:9/"
                                              << "firmware/ZeltoOS_1.1.0.bin"
                                              << "https://[::1]:9/halvora/firmware/ZeltoOS_1.1.0.bin";
        // Leading slashes do not make the path absolute: "//firmware/x.bin" under "/a/" gives
        // "/a/halvora/firmware/x.bin", with the empty elements dropped.
        QTest::newRow("leading slashes stay below the folder") << "http://127.0.0.1/a/"
                                                               << "//firmware/x.bin"
                                                               << "http://127.0.0.1/a/halvora/firmware/x.bin";
        // The comparison uses the fully encoded form, so the space must appear as %20.
        QTest::newRow("space in a name") << "http://127.0.0.1/"
                                         << "firmware/a b.bin"
                                         << "http://127.0.0.1/halvora/firmware/a%20b.bin";
    }
    void fileUrls()
    {
        QFETCH(QString, base);
        QFETCH(QString, path);
        QFETCH(QString, expected);
        qputenv(DownloadStorage::kBaseVariable, base.toUtf8());
        QCOMPARE(DownloadStorage::fileUrl(path).toString(QUrl::FullyEncoded), expected);
    }
};

HALVORA_TEST_APPLESS_MAIN(tst_DownloadStorage)
#include "tst_DownloadStorage.moc"
