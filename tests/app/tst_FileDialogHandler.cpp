/*
 * Checks that a URL from a file dialog raises exactly one of the handler's five file signals,
 * chosen by the file's last suffix without regard to case, or none at all. For each row the test
 * looks each signal up by its signature and spies on all five. It then hands the URL in and counts
 * the emissions. The row's signal must fire once with the local path, and every other must stay
 * silent. Unrecognised input must log a debug line instead.
 */
#include "FileDialogHandler.h"
#include "RegisteredTest.h"

#include <QSignalSpy>
#include <QTest>

// Files from file dialogs go to the signal of their kind, by suffix.
class tst_FileDialogHandler : public QObject
{
    Q_OBJECT

private slots:
    void dispatchBySuffix_data()
    {
        QTest::addColumn<QUrl>("url");
        // An empty name means no signal may fire, as with a missing or unknown suffix, a dotted
        // folder name, or a URL that is not a local file.
        QTest::addColumn<QString>("signal"); // empty: none
        QTest::newRow("apb") << QUrl::fromLocalFile("/home/u/app.apb") << "ApbFileReceived";
        QTest::newRow("elf") << QUrl::fromLocalFile("/home/u/app.elf") << "ElfFileReceived";
        QTest::newRow("hapbf") << QUrl::fromLocalFile("/home/u/my app.v2.hapbf") << "HapbfFileReceived";
        QTest::newRow("feb") << QUrl::fromLocalFile("/home/u/fw.feb") << "FebFileReceived";
        QTest::newRow("FWB in capitals") << QUrl::fromLocalFile("/home/u/FW.FWB") << "FwbFileReceived";
        QTest::newRow("the suffix none") << QUrl::fromLocalFile("/home/u/a.none") << QString();
        QTest::newRow("the key last is no kind") << QUrl::fromLocalFile("/home/u/a.last") << QString();
        QTest::newRow("no suffix") << QUrl::fromLocalFile("/home/u/noext") << QString();
        QTest::newRow("only the last suffix counts") << QUrl::fromLocalFile("/home/u/a.elf.gz") << QString();
        QTest::newRow("a dot in a folder name") << QUrl::fromLocalFile("/home/u/a.elf/c") << QString();
        QTest::newRow("not a local file") << QUrl("https://example.org/a.elf") << QString();
    }
    void dispatchBySuffix()
    {
        QFETCH(QUrl, url);
        QFETCH(QString, signal);
        FileDialogHandler handler;
        const QStringList names{"ApbFileReceived", "ElfFileReceived", "HapbfFileReceived", "FebFileReceived",
                                "FwbFileReceived"};
        std::vector<std::unique_ptr<QSignalSpy>> spies;
        for (const QString &name : names) {
            const QMetaMethod method =
                handler.metaObject()->method(handler.metaObject()->indexOfSignal(qPrintable(name + "(QString)")));
            spies.push_back(std::make_unique<QSignalSpy>(&handler, method));
        }
        // QTest fails the test if an ignored message never comes, so a refused file must also
        // print this line.
        if (signal.isEmpty())
            QTest::ignoreMessage(QtDebugMsg, "Unrecognised file imported");
        handler.fileDialogUrlReceived(url);
        for (qsizetype i = 0; i < names.size(); ++i) {
            const bool expected = names.at(i) == signal;
            // Exactly one emission on the matching spy and none elsewhere, so a file that raised
            // two signals fails.
            QCOMPARE(spies.at(size_t(i))->size(), expected ? 1 : 0);
            if (expected)
                QCOMPARE(spies.at(size_t(i))->first().first().toString(), url.toLocalFile());
        }
    }
};

HALVORA_TEST_GUILESS_MAIN(tst_FileDialogHandler)
#include "tst_FileDialogHandler.moc"
