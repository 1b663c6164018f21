#include "RegisteredTest.h"
#include "TypedLocation.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class tst_TypedLocation : public QObject
{
    Q_OBJECT

private slots:
    // What a typed text names, seen from the folder shown: never from the folder the
    // program was started in.
    void pathFromTheFolderShown_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("path");
        QTest::newRow("a name") << "plain.hapbf"
                                << "/data/builds/plain.hapbf";
        QTest::newRow("a sub-folder's file") << "sub/inner.hapbf"
                                             << "/data/builds/sub/inner.hapbf";
        QTest::newRow("the parent") << ".."
                                    << "/data";
        QTest::newRow("the parent's file") << "../plain.hapbf"
                                           << "/data/plain.hapbf";
        QTest::newRow("this folder") << "./x.fwb"
                                     << "/data/builds/x.fwb";
        QTest::newRow("home") << "~"
                              << "/home/user";
        QTest::newRow("home's file") << "~/custom.fwb"
                                     << "/home/user/custom.fwb";
        QTest::newRow("a name that starts with ~") << "~x.fwb"
                                                   << "/data/builds/~x.fwb";
        QTest::newRow("absolute") << "/srv/fw/../custom.fwb"
                                  << "/srv/custom.fwb";
        QTest::newRow("a file URL") << "file:///srv/a%20b.fwb"
                                    << "/srv/a b.fwb";
        QTest::newRow("above the root") << "../../../.."
                                        << "/";
        QTest::newRow("nothing") << ""
                                 << "";
    }
    void pathFromTheFolderShown()
    {
        QFETCH(QString, text);
        QFETCH(QString, path);
        QCOMPARE(TypedLocation::pathFrom(QStringLiteral("/data/builds"), text, QStringLiteral("/home/user")), path);
    }

    void resolveTellsFilesFromFolders()
    {
        QTemporaryDir folder;
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("sub")));
        QFile file(folder.filePath(QStringLiteral("sub/inner.hapbf")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        const TypedLocation location;
        const QUrl shown = QUrl::fromLocalFile(folder.filePath(QStringLiteral("sub")));

        QVariantMap named = location.resolve(shown, QStringLiteral("inner.hapbf"));
        QCOMPARE(named.value("url").toUrl(), QUrl::fromLocalFile(file.fileName()));
        QCOMPARE(named.value("file").toBool(), true);
        QCOMPARE(named.value("folder").toBool(), false);

        named = location.resolve(shown, QStringLiteral(".."));
        QCOMPARE(named.value("url").toUrl(), QUrl::fromLocalFile(folder.path()));
        QCOMPARE(named.value("folder").toBool(), true);

        named = location.resolve(shown, QStringLiteral("missing.hapbf"));
        QCOMPARE(named.value("file").toBool(), false);
        QCOMPARE(named.value("folder").toBool(), false);
    }

    // A remembered folder that is gone, or is no folder now, is never opened.
    void opensOnlyInAFolderThatIsThere()
    {
        QTemporaryDir folder;
        const TypedLocation location;
        const QUrl home = QUrl::fromLocalFile(QDir::homePath());
        const QUrl there = QUrl::fromLocalFile(folder.path());
        QCOMPARE(location.folderToOpen(there), there);
        QCOMPARE(location.folderToOpen(QUrl::fromLocalFile(folder.filePath(QStringLiteral("gone")))), home);
        QFile file(folder.filePath(QStringLiteral("a file")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(location.folderToOpen(QUrl::fromLocalFile(file.fileName())), home);
        QCOMPARE(location.folderToOpen(QUrl()), home);
    }
};

HALVORA_TEST_GUILESS_MAIN(tst_TypedLocation)
#include "tst_TypedLocation.moc"
