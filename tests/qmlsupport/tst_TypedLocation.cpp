#include "PropertyCheck.h"
#include "RegisteredTest.h"
#include "TypedLocation.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Characters of generated names: plain ones, those a URL spells with escapes or ends
// at, and some beyond ASCII.
const QString kNameCharacters = QStringLiteral("aZ09 ._-~:%#?&=+@;,\u00e9\u65e5");

QString generatedSegment()
{
    const auto indices =
        *rc::gen::nonEmpty(rc::gen::container<std::vector<int>>(rc::gen::inRange<int>(0, int(kNameCharacters.size()))));
    QString segment;
    for (int index : indices)
        segment += kNameCharacters.at(index);
    RC_PRE(segment != QLatin1String(".") && segment != QLatin1String(".."));
    return segment;
}

QStringList generatedSegments(int least)
{
    QStringList segments;
    const int count = *rc::gen::inRange(least, least + 3);
    for (int i = 0; i < count; ++i)
        segments << generatedSegment();
    return segments;
}

// A path as a file URL spells it: what a URL cannot hold as it is escaped, and any
// other character may be.
QString urlSpelling(const QString &path)
{
    QString spelled;
    for (const QChar c : path) {
        const bool must = c == QLatin1Char('%') || c == QLatin1Char('#') || c == QLatin1Char('?');
        if (c != QLatin1Char('/') && (must || *rc::gen::arbitrary<bool>()))
            spelled += QString::fromLatin1(QString(c).toUtf8().toPercentEncoding());
        else
            spelled += c;
    }
    return spelled;
}

} // namespace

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

    // Every spelling of a file of the folder shown names that file, whole: never a path
    // the program would read in the folder it was started in.
    void everySpellingNamesTheFileInTheFolderShown()
    {
        HALVORA_CHECK_RULE("a spelling of a name in the folder shown is that folder's file", [] {
            const QStringList homeSegments = generatedSegments(1);
            const QStringList below = generatedSegments(0);
            const QString home = QLatin1Char('/') + homeSegments.join(QLatin1Char('/'));
            const QString folder = below.isEmpty() ? home : home + QLatin1Char('/') + below.join(QLatin1Char('/'));
            const QString name = generatedSegment();
            const QString whole = folder + QLatin1Char('/') + name;
            const QString fromHome = below.isEmpty() ? name : below.join(QLatin1Char('/')) + QLatin1Char('/') + name;
            QStringList spellings = {
                QStringLiteral("./") + name,
                QStringLiteral("../") + folder.section(QLatin1Char('/'), -1) + QLatin1Char('/') + name,
                whole,
                QStringLiteral("~/") + fromHome,
                QStringLiteral("file:") + urlSpelling(name),
                QStringLiteral("file:./") + urlSpelling(name),
                QStringLiteral("file:") + urlSpelling(whole),
                QStringLiteral("file://") + urlSpelling(whole),
                QStringLiteral("FILE://") + urlSpelling(whole),
                QStringLiteral("file://localhost") + urlSpelling(whole),
            };
            // A bare name, unless it is a spelling of its own.
            if (name != QLatin1String("~") && !name.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
                spellings << name;
            for (const QString &spelling : std::as_const(spellings)) {
                RC_LOG() << spelling.toStdString() << std::endl;
                RC_ASSERT(TypedLocation::pathFrom(folder, spelling, home).toStdString() == whole.toStdString());
            }
        });
        HALVORA_CHECK_RULE("whatever is typed names a whole path or nothing", [] {
            const QString folder = QLatin1Char('/') + generatedSegments(1).join(QLatin1Char('/'));
            QString text = *rc::gen::elementOf(std::vector<QString>{{},
                                                                    QStringLiteral("file:"),
                                                                    QStringLiteral("file:/"),
                                                                    QStringLiteral("file://"),
                                                                    QStringLiteral("file:///"),
                                                                    QStringLiteral("~"),
                                                                    QStringLiteral("/"),
                                                                    QStringLiteral("..")});
            const QStringList rest = generatedSegments(0);
            text += rest.join(*rc::gen::elementOf(std::vector<QString>{QStringLiteral("/"), QStringLiteral("//")}));
            RC_LOG() << text.toStdString() << std::endl;
            const QString path = TypedLocation::pathFrom(folder, text, QStringLiteral("/home/user"));
            RC_ASSERT(path.isEmpty() || QDir::isAbsolutePath(path));
            RC_ASSERT(path.isEmpty() == text.isEmpty() || !TypedLocation::name(folder, text, {}).refusal.isEmpty());
        });
        HALVORA_CHECK_RULE("a file URL of another computer names nothing here", [] {
            const QString host = generatedSegment();
            RC_PRE(host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0);
            const QString text = QStringLiteral("file://") + urlSpelling(host) + QStringLiteral("/srv/")
                                 + urlSpelling(generatedSegment());
            RC_LOG() << text.toStdString() << std::endl;
            const TypedLocation::Named named = TypedLocation::name(QStringLiteral("/data"), text,
                                                                   QStringLiteral("/home/user"));
            RC_ASSERT(named.path.isEmpty());
            RC_ASSERT(named.refusal.contains(host));
        });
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

    // A name typed alone opens only what the list shows: hidden files and those the
    // filter leaves out are not listed; the filter ignores the letters' case.
    void listedAsTheDialogListsFiles()
    {
        const TypedLocation location;
        const QStringList firmware{QStringLiteral("*.fwb"), QStringLiteral("*.feb")};
        QVERIFY(location.isListed(QUrl::fromLocalFile("/fx/custom.fwb"), firmware));
        QVERIFY(location.isListed(QUrl::fromLocalFile("/fx/CUSTOM.FEB"), firmware));
        QVERIFY(!location.isListed(QUrl::fromLocalFile("/fx/.custom.fwb"), firmware));
        QVERIFY(!location.isListed(QUrl::fromLocalFile("/fx/custom.fwb.txt"), firmware));
        QVERIFY(location.isListed(QUrl::fromLocalFile("/fx/notes.txt"), {QStringLiteral("*")}));
        QVERIFY(!location.isListed(QUrl::fromLocalFile("/fx/.notes"), {QStringLiteral("*")}));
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

    // The folders above a folder, joined, spell its path up to it, and each URL names
    // its folder whatever the characters of its name.
    void foldersAboveAreThePathsParents()
    {
        HALVORA_CHECK_RULE("each folder above is one click away, by the URL of that very folder", [] {
            const QStringList segments = generatedSegments(1);
            const QString path = QLatin1Char('/') + segments.join(QLatin1Char('/'));
            const QVariantList above = TypedLocation().foldersAbove(QUrl::fromLocalFile(path));
            RC_ASSERT(above.size() == segments.size());
            QString at;
            for (qsizetype i = 0; i < above.size(); ++i) {
                const QVariantMap folder = above.at(i).toMap();
                at = i == 0 ? QStringLiteral("/") : (i == 1 ? QString() : at) + QLatin1Char('/') + segments.at(i - 1);
                RC_ASSERT(folder.value("url").toUrl().toLocalFile().toStdString() == at.toStdString());
                RC_ASSERT(folder.value("name").toString().toStdString()
                          == (i == 0 ? QStringLiteral("/") : segments.at(i - 1)).toStdString());
            }
        });
        QVERIFY(TypedLocation().foldersAbove(QUrl::fromLocalFile(QStringLiteral("/"))).isEmpty());
    }
};

HALVORA_TEST_GUILESS_MAIN(tst_TypedLocation)
#include "tst_TypedLocation.moc"
