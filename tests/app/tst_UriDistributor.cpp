/*
 * Checks UriDistributor::urlReceived, which reads a halvora: link and emits
 * AppBinManagerUriReceived for upload_app, or InstallToolchainUriReceived for install_tc and
 * uninstall_tc. The data rows fix which items are fully decoded and which keep the escapes of
 * QUrl's pretty form. They also fix how numbers that overflow or do not parse come out, and which
 * missing items drop a link with a warning. Refused uploads and unknown commands also land in the
 * ErrorHandler singleton's notification list, so init clears that list before every row.
 */
#include "ErrorHandler.h"
#include "RegisteredTest.h"
#include "UriDistributor.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

// The commands that "halvora:" links carry, how their items are read, and the links
// that are dropped.
class tst_UriDistributor : public QObject
{
    Q_OBJECT

    // The notifications listed, as "title: message".
    static QStringList notifications()
    {
        QStringList listed;
        // ErrorHandler is one shared instance, so this lists everything posted since the last
        // clear.
        for (const AbstractNotification *notification : ErrorHandler::instance()->getNotificationList())
            listed << notification->getTitle() + QStringLiteral(": ") + notification->getMessage();
        return listed;
    }

private slots:
    void init() { ErrorHandler::instance()->clearNotifications(); }

    void uploadCommands_data()
    {
        QTest::addColumn<QString>("uri");
        QTest::addColumn<QVariantList>("emitted"); // empty: nothing
        // The arguments are file, version, build, board type and flags. A missing version reads
        // N/A, missing build and board type read empty, and missing flags read 0.
        QTest::newRow("only the file") << "halvora:upload_app?file=/tmp/a.hapbf"
                                       << QVariantList{"/tmp/a.hapbf", "N/A", "", "", 0};
        QTest::newRow("every item") << "halvora:upload_app?file=a.elf&version=2.1&build=77&boardType=zelto&flags=5"
                                    << QVariantList{"a.elf", "2.1", "77", "zelto", 5};
        QTest::newRow("file and version fully decoded")
            << "halvora:upload_app?file=%2Fhome%2Fu%2Fa%20b%25.hapbf&version=1.0%2B2%25"
            << QVariantList{"/home/u/a b%.hapbf", "1.0+2%", "", "", 0};
        QTest::newRow("build and board type keep what the pretty form keeps")
            << "halvora:upload_app?file=a&build=a%2Bb%20c%2F%25&boardType=Z%C3%A9lto%3Bx%26y"
            << QVariantList{"a", "N/A", "a%2Bb c%2F%25", "Z\u00e9lto%3Bx&y", 0};
        QTest::newRow("flags above 2147483647 arrive negative")
            << "halvora:upload_app?file=a&flags=4294967295" << QVariantList{"a", "N/A", "", "", -1};
        QTest::newRow("flags that are no number read as 0")
            << "halvora:upload_app?file=a&flags=-3x" << QVariantList{"a", "N/A", "", "", 0};
        QTest::newRow("an empty file is still a file")
            << "halvora:upload_app?file=" << QVariantList{"", "N/A", "", "", 0};
        QTest::newRow("no query") << "halvora:upload_app" << QVariantList{};
        // The item name must match exactly, so "files" does not count as "file".
        QTest::newRow("no file item") << "halvora:upload_app?version=1&files=a" << QVariantList{};
    }
    void uploadCommands()
    {
        QFETCH(QString, uri);
        QFETCH(QVariantList, emitted);
        UriDistributor distributor;
        QSignalSpy upload(&distributor, &UriDistributor::AppBinManagerUriReceived);
        QSignalSpy toolchain(&distributor, &UriDistributor::InstallToolchainUriReceived);
        // Every refused upload logs this warning; ignoring it keeps the warning from failing the
        // row.
        if (emitted.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, "query file not set");
        distributor.urlReceived(QUrl(uri));
        QCOMPARE(toolchain.size(), 0);
        QCOMPARE(upload.size(), emitted.isEmpty() ? 0 : 1);
        if (!emitted.isEmpty())
            QCOMPARE(upload.first(), emitted);
        // A refused upload is the user's news too, not only the log's.
        QCOMPARE(notifications(),
                 emitted.isEmpty()
                     ? QStringList{"Importing binary failed: The link names no file to import; nothing is imported"}
                     : QStringList{});
    }

    void toolchainCommands_data()
    {
        QTest::addColumn<QString>("uri");
        QTest::addColumn<QVariantList>("emitted");
        QTest::addColumn<QString>("warning");
        // The arguments are version, message, progress, flags and a flag that is true only for
        // uninstall_tc.
        QTest::newRow("install") << "halvora:install_tc?version=R2023b&progress=40&flags=1&msg=Unpacking%20files"
                                 << QVariantList{"R2023b", "Unpacking files", 40, 1, false} << QString();
        QTest::newRow("uninstall without a message") << "halvora:uninstall_tc?version=1.2&progress=100&flags=0"
                                                     << QVariantList{"1.2", "", 100, 0, true} << QString();
        // Items that are present but empty pass: the numbers read 0 and the texts read empty.
        QTest::newRow("empty values are present values")
            << "halvora:install_tc?version=&progress=&flags=" << QVariantList{"", "", 0, 0, false} << QString();
        QTest::newRow("version and message pretty-decoded")
            << "halvora:install_tc?version=1%2B2&progress=1&flags=0&msg=50%25%20done"
            << QVariantList{"1%2B2", "50%25 done", 1, 0, false} << QString();
        // Only the first missing item is named, in the order version, progress, flags; the bare
        // link therefore names version.
        QTest::newRow("without flags") << "halvora:install_tc?version=1&progress=5" << QVariantList{}
                                       << "query flags not set";
        QTest::newRow("without progress")
            << "halvora:uninstall_tc?version=1&flags=5" << QVariantList{} << "query progress not set";
        QTest::newRow("without anything") << "halvora:install_tc" << QVariantList{} << "query version not set";
    }
    void toolchainCommands()
    {
        QFETCH(QString, uri);
        QFETCH(QVariantList, emitted);
        QFETCH(QString, warning);
        UriDistributor distributor;
        QSignalSpy upload(&distributor, &UriDistributor::AppBinManagerUriReceived);
        QSignalSpy toolchain(&distributor, &UriDistributor::InstallToolchainUriReceived);
        if (!warning.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
        distributor.urlReceived(QUrl(uri));
        QCOMPARE(upload.size(), 0);
        QCOMPARE(toolchain.size(), emitted.isEmpty() ? 0 : 1);
        if (!emitted.isEmpty())
            QCOMPARE(toolchain.first(), emitted);
    }

    // Links that carry no command of ours: dropped. A foreign scheme never comes from
    // the single-instance guard and is only logged; a command the program does not know
    // is posted too, so that a click on such a link does not go unanswered.
    void dropped_data()
    {
        QTest::addColumn<QString>("uri");
        QTest::addColumn<QString>("notification"); // empty: none, only the log's warning
        const QString unknown =
            QStringLiteral("Link not followed: The halvora: link asks for \"%1\", which Halvora Lab does not know; "
                           "nothing was done");
        // A foreign scheme only logs the scheme warning and posts nothing.
        QTest::newRow("another scheme") << "http://example.org/upload_app?file=a" << QString();
        QTest::newRow("no scheme") << "upload_app?file=a" << QString();
        QTest::newRow("the command as the host")
            << "halvora://upload_app?file=a"
            << "Link not followed: The halvora: link names no command; nothing was done";
        QTest::newRow("an unknown command") << "halvora:format_board?file=a" << unknown.arg("format_board");
        // Commands are matched with their letter case, so Upload_App is unknown.
        QTest::newRow("a command in another letter case") << "halvora:Upload_App?file=a" << unknown.arg("Upload_App");
        QTest::newRow("a command with a trailing slash") << "halvora:upload_app/?file=a" << unknown.arg("upload_app/");
        QTest::newRow("a long command, cut for the notification")
            << "halvora:" + QString(200, QLatin1Char('x'))
            << unknown.arg(QString(60, QLatin1Char('x')) + QChar(0x2026));
    }
    void dropped()
    {
        QFETCH(QString, uri);
        QFETCH(QString, notification);
        UriDistributor distributor;
        QSignalSpy upload(&distributor, &UriDistributor::AppBinManagerUriReceived);
        QSignalSpy toolchain(&distributor, &UriDistributor::InstallToolchainUriReceived);
        if (notification.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, "invalid url scheme passed to application, check if service is calling "
                                               "halvora correctly");
        else
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Unknown command in a halvora: link: \"[^\n]*\"$"));
        distributor.urlReceived(QUrl(uri));
        // Neither signal may fire for a dropped link.
        QCOMPARE(upload.size() + toolchain.size(), 0);
        QCOMPARE(notifications(), notification.isEmpty() ? QStringList{} : QStringList{notification});
    }

    // The scheme itself is case-insensitive: QUrl lower-cases it.
    void schemeInCapitals()
    {
        UriDistributor distributor;
        QSignalSpy upload(&distributor, &UriDistributor::AppBinManagerUriReceived);
        distributor.urlReceived(QUrl(QStringLiteral("HALVORA:upload_app?file=a")));
        QCOMPARE(upload.size(), 1);
    }
};

// Runs the slots without a GUI application object.
HALVORA_TEST_GUILESS_MAIN(tst_UriDistributor)
#include "tst_UriDistributor.moc"
