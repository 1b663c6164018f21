#include "RegisteredTest.h"
#include "ToolchainPackage.h"

#include "AllocatedMemory.h"
#include "GeneratedZip.h"
#include "PropertyCheck.h"
#include "ZipArchive.h"
#include "support/ExternalTools.h"
#include "support/ToolchainFixture.h"

#include <QBuffer>
#include <QDirIterator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QThread>
#include <QTest>

#include <atomic>
#include <thread>

using ToolchainFixture::Entry;

namespace {

// Every file and folder below the folder, relative to it, sorted.
QStringList contentsOf(const QString &folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found.append(QDir(folder).relativeFilePath(it.next()));
    found.sort();
    return found;
}

// A package as generated: its entries and what a sound unpack makes of it under the
// bounds it is unpacked with.
struct GeneratedPackage
{
    QList<GeneratedZip::Entry> entries;
    quint64 unpackedSize = 0;
    bool nameTwice = false;
    bool nameLeaves = false;
    bool hasFile = false;
};

void showValue(const GeneratedPackage &package, std::ostream &os)
{
    os << package.entries.size() << " entries, " << package.unpackedSize << " bytes unpacked:";
    for (const GeneratedZip::Entry &entry : package.entries)
        os << ' ' << entry.name.toStdString() << '(' << (entry.zeros ? entry.zeros : quint64(entry.content.size()))
           << ')';
}

// Names from a few folders and files, now and then one that is there already or one
// that would leave the folder; sizes such that a package of a few entries crosses the
// size bound about as often as not; counts up to past the count bound.
rc::Gen<GeneratedPackage> packages(const ToolchainPackage::Limits &limits)
{
    const qint64 maximumCount = limits.maximumEntryCount;
    const quint64 maximumSize = limits.maximumUnpackedSize;
    return rc::gen::exec([maximumCount, maximumSize] {
        GeneratedPackage package;
        const int count = *rc::gen::inRange<int>(0, int(maximumCount) + 4);
        // Entries large enough that two or three cross the size bound, or small enough
        // that the count bound is crossed first.
        const quint64 largest = *rc::gen::element(2 * maximumSize / 3 + 2, maximumSize / quint64(maximumCount));
        QSet<QByteArray> names;
        for (int i = 0; i < count; ++i) {
            GeneratedZip::Entry entry;
            const int kind = *rc::gen::inRange(0, 40);
            const QByteArray folder = "d" + QByteArray::number(*rc::gen::inRange(0, 3)) + "/";
            if (kind == 0 && !names.isEmpty()) {
                const QList<QByteArray> taken = names.values();
                entry.name = taken.at(*rc::gen::inRange<qsizetype>(0, taken.size()));
            } else if (kind == 1) {
                entry.name = *rc::gen::element<QByteArray>("../out.m", "/abs.m", "d0\\x.m", "d1/../../up.m");
            } else if (kind == 2) {
                entry.name = folder;
            } else {
                entry.name = folder.repeated(*rc::gen::inRange(0, 3)) + "f" + QByteArray::number(i) + ".m";
            }
            if (!entry.name.endsWith('/')) {
                entry.zeros = *rc::gen::inRange<quint64>(0, largest + 1);
                if (entry.zeros == 0)
                    entry.content = "x";
                package.unpackedSize += entry.zeros == 0 ? 1 : entry.zeros;
                package.hasFile = true;
            }
            package.nameTwice = package.nameTwice || names.contains(entry.name);
            package.nameLeaves = package.nameLeaves || !ToolchainPackage::safeEntryPath(entry.name);
            names.insert(entry.name);
            package.entries.append(entry);
        }
        return package;
    });
}

} // namespace

// Unpacking the toolchain's ZIP archive: everything lands inside the target folder,
// whole, or the unpack fails.
class tst_ToolchainPackage : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_work;

private slots:
    void initTestCase() { QVERIFY(m_work.isValid()); }

    // The entries as zip writes them: folders first, files below them.
    void archiveOfTheZipCommand()
    {
        const QByteArray big(ZipArchive::kChunkSize * 2 + 17, 'm');
        const QByteArray archive = ToolchainFixture::zipWithCli({{"installHalvoraToolchain.m", "disp('install')"},
                                                                 {"lib/blocks/gain.slx", "gain"},
                                                                 {"lib/big.mat", big},
                                                                 {"empty.m", ""}});
        QVERIFY(!archive.isEmpty());
        const auto zip = ZipArchive::openBuffer(archive.constData(), archive.size(), ZipArchive::OpenMode::ReadOnly);
        QVERIFY(zip);
        QStringList names;
        for (const ZipEntry &entry : zip->listEntries())
            names.append(QString::fromUtf8(entry.name));
        names.sort();
        QCOMPARE(names, (QStringList{"empty.m", "installHalvoraToolchain.m", "lib/", "lib/big.mat", "lib/blocks/",
                                     "lib/blocks/gain.slx"}));

        QTemporaryDir target(m_work.filePath(QStringLiteral("target-XXXXXX")));
        const ToolchainPackage::UnpackResult result = ToolchainPackage::unpack(archive, QDir(target.path()));
        QVERIFY2(result.ok, qPrintable(result.error));
        QCOMPARE(result.filesWritten, 4);
        QCOMPARE(contentsOf(target.path()), (QStringList{"empty.m", "installHalvoraToolchain.m", "lib", "lib/big.mat",
                                                         "lib/blocks", "lib/blocks/gain.slx"}));
        QCOMPARE(ExternalTools::readFile(target.filePath(QStringLiteral("lib/big.mat"))), big);
        QCOMPARE(ExternalTools::readFile(target.filePath(QStringLiteral("lib/blocks/gain.slx"))), QByteArray("gain"));
    }

    // Entries written by another tool: names as they stand in the archive.
    void entryNames_data()
    {
        QTest::addColumn<QList<Entry>>("entries");
        QTest::addColumn<QStringList>("unpacked"); // empty: the unpack fails
        const QList<Entry> good{{"a.m", "a"}};
        QTest::newRow("file below a folder that has no entry")
            << QList<Entry>{{"deep/er/a.m", "a"}} << QStringList{"deep", "deep/er", "deep/er/a.m"};
        QTest::newRow("folder entry, then a file in it")
            << QList<Entry>{{"sub/", ""}, {"sub/a.m", "a"}} << QStringList{"sub", "sub/a.m"};
        QTest::newRow("dot segments") << QList<Entry>{{"./", ""}, {"./a.m", "a"}, {"b/./c.m", "c"}}
                                      << QStringList{"a.m", "b", "b/c.m"};
        QTest::newRow("parent folder") << QList<Entry>{{"a.m", "a"}, {"../evil.m", "x"}} << QStringList{};
        QTest::newRow("parent folder inside the name") << QList<Entry>{{"a/../../evil.m", "x"}} << QStringList{};
        QTest::newRow("parent folder alone") << QList<Entry>{{"..", "x"}} << QStringList{};
        QTest::newRow("folder entry of the parent") << QList<Entry>{{"../", ""}} << QStringList{};
        QTest::newRow("absolute name") << QList<Entry>{{"ABSOLUTE", "x"}} << QStringList{};
        QTest::newRow("backslashes") << QList<Entry>{{"..\\evil.m", "x"}} << QStringList{};
        QTest::newRow("drive letter") << QList<Entry>{{"C:/evil.m", "x"}} << QStringList{};
        QTest::newRow("symbolic link") << QList<Entry>{{"a.m", "a"}, {"link", "/etc/passwd", true}} << QStringList{};
        QTest::newRow("file through a symbolic link")
            << QList<Entry>{{"up", "..", true}, {"up/evil.m", "x"}} << QStringList{};
        QTest::newRow("two entries of one name") << QList<Entry>{{"a.m", "a"}, {"a.m", "b"}} << QStringList{};
        QTest::newRow("two folder entries of one name")
            << QList<Entry>{{"d/", ""}, {"d/", ""}, {"d/a.m", "a"}} << QStringList{};
        QTest::newRow("file where a folder must go") << QList<Entry>{{"a", "file"}, {"a/b.m", "b"}} << QStringList{};
    }
    void entryNames()
    {
        QFETCH(QList<Entry>, entries);
        QFETCH(QStringList, unpacked);
        // Outside the target, where a name that escapes would land.
        QTemporaryDir around(m_work.filePath(QStringLiteral("around-XXXXXX")));
        const QString target = around.filePath(QStringLiteral("in/target"));
        QVERIFY(QDir().mkpath(target));
        for (Entry &entry : entries)
            entry.name.replace(QLatin1String("ABSOLUTE"), around.filePath(QStringLiteral("evil.m")));
        const QByteArray archive = ToolchainFixture::zipWithPython(entries);
        QVERIFY(!archive.isEmpty());

        const ToolchainPackage::UnpackResult result = ToolchainPackage::unpack(archive, QDir(target));
        QCOMPARE(result.ok, !unpacked.isEmpty());
        if (result.ok)
            QCOMPARE(contentsOf(target), unpacked);
        else
            QVERIFY(!result.error.isEmpty());
        // Nothing ever lands beside the target.
        for (const QString &path : contentsOf(around.path()))
            QVERIFY2(path == "in" || path == "in/target" || path.startsWith("in/target/"), qPrintable(path));
    }

    // Bytes that are no whole, readable archive: the unpack fails and says why in words,
    // never as a bare code.
    void damagedArchives_data()
    {
        QTest::addColumn<QByteArray>("archive");
        QTest::addColumn<QString>("reason");
        const QByteArray good = ToolchainFixture::zipWithCli({{"a.m", QByteArray(5000, 'a')}, {"b.m", "b"}});
        // The first entry's data follows its local header, its name and its extra field.
        const auto u16 = [&good](int at) { return int(uchar(good.at(at))) | int(uchar(good.at(at + 1))) << 8; };
        const int data = 30 + u16(26) + u16(28);
        QByteArray flipped = good;
        flipped[data + 2] = char(flipped.at(data + 2) ^ 0x55);
        const QString unreadable = QStringLiteral("the package's ZIP archive cannot be read: ");
        QTest::newRow("empty") << QByteArray() << QStringLiteral("the archive holds no files");
        QTest::newRow("archive without files")
            << ToolchainFixture::zipWithPython({{"only/", ""}}) << QStringLiteral("the archive holds no files");
        QTest::newRow("no archive") << QByteArray("this is no zip archive at all")
                                    << unreadable + "it is no ZIP archive";
        QTest::newRow("cut at the half") << good.left(good.size() / 2) << unreadable;
        QTest::newRow("directory cut off") << good.left(good.size() - 10) << unreadable;
        QTest::newRow("damaged data") << flipped
                                      << QStringLiteral("\"a.m\" cannot be unpacked whole: its data is damaged: ");
        QTest::newRow("encrypted entries")
            << ToolchainFixture::zipWithCli({{"a.m", "a"}}, {QStringLiteral("-P"), QStringLiteral("secret")})
            << QStringLiteral("\"a.m\" cannot be unpacked whole: it cannot be opened: ");
    }
    void damagedArchives()
    {
        QFETCH(QByteArray, archive);
        QFETCH(QString, reason);
        QTemporaryDir target(m_work.filePath(QStringLiteral("target-XXXXXX")));
        const ToolchainPackage::UnpackResult result = ToolchainPackage::unpack(archive, QDir(target.path()));
        QVERIFY(!result.ok);
        QVERIFY2(result.error.startsWith(reason), qPrintable(result.error));
        static const QRegularExpression bareCode(QStringLiteral("\\(-?\\d+\\)"));
        QVERIFY2(!bareCode.match(result.error).hasMatch(), qPrintable(result.error));
    }

    // The package's bounds over generated packages: one that unpacks to more bytes or
    // holds more entries than allowed is refused before anything is written, and one
    // within them unpacks whole unless a name is wrong.
    void unpackBoundsOverGeneratedPackages()
    {
        const ToolchainPackage::Limits limits{256 * 1024, 12};
        QTemporaryDir work(m_work.filePath(QStringLiteral("generated-XXXXXX")));
        int run = 0;
        HALVORA_CHECK_RULE("a package past a bound is refused and leaves nothing", [&] {
            const GeneratedPackage package = *packages(limits);
            const qint64 count = package.entries.size();
            const bool tooMany = count > limits.maximumEntryCount;
            const bool tooLarge = package.unpackedSize > limits.maximumUnpackedSize;
            RC_CLASSIFY(tooMany, "more entries than the bound");
            RC_CLASSIFY(count == limits.maximumEntryCount, "exactly the bound's entries");
            RC_CLASSIFY(tooLarge, "larger than the bound");
            RC_CLASSIFY(!tooLarge && package.unpackedSize > limits.maximumUnpackedSize / 2,
                        "within the size bound, past its half");
            RC_CLASSIFY(package.nameTwice, "a name twice");
            RC_CLASSIFY(package.nameLeaves, "a name that leaves the folder");

            const QString target = work.filePath(QString::number(run++));
            RC_ASSERT(QDir().mkpath(target));
            const ToolchainPackage::UnpackResult result =
                ToolchainPackage::unpack(GeneratedZip::archive(package.entries), QDir(target), limits);
            const bool sound = !tooMany && !tooLarge && !package.nameTwice && !package.nameLeaves && package.hasFile;
            RC_ASSERT(result.ok == sound);
            // The count its end record declares is weighed before the archive is read; an
            // archive within it that names an entry twice cannot be read at all; any other
            // is refused for the bound it crosses.
            if (tooMany)
                RC_ASSERT(result.error.contains(QStringLiteral("more than 12 entries")));
            else if (package.nameTwice)
                RC_ASSERT(result.error.contains(QStringLiteral("names an entry twice")));
            else if (tooLarge)
                RC_ASSERT(result.error.contains(QStringLiteral("unpacks to more than")));
            if (package.nameTwice || tooMany || tooLarge)
                RC_ASSERT(contentsOf(target).isEmpty());
            QDir(target).removeRecursively();
        });
    }

    // The bounds the program keeps, crossed by packages a hostile storage could serve: a
    // few MiB that inflate to GiB, and more entries than any toolchain holds.
    void unpackBounds_data()
    {
        QTest::addColumn<QList<GeneratedZip::Entry>>("entries");
        QTest::addColumn<QString>("refusal"); // empty: unpacked
        const quint64 bound = ToolchainPackage::kMaximumUnpackedSize;
        QTest::newRow("one entry of 4 GiB") << QList<GeneratedZip::Entry>{{"tool.m", {}, 4ull << 30}}
                                            << QStringLiteral("the package unpacks to more than 1,024 MB");
        QTest::newRow("one byte past the bound")
            << QList<GeneratedZip::Entry>{{"a.m", {}, bound / 2}, {"b.m", {}, bound / 2 + 1}}
            << QStringLiteral("the package unpacks to more than 1,024 MB");
        QList<GeneratedZip::Entry> many;
        for (qint64 i = 0; i <= ToolchainPackage::kMaximumEntryCount; ++i)
            many.append({"f/" + QByteArray::number(i) + ".m", "x"});
        QTest::newRow("one entry past the bound")
            << many << QStringLiteral("the package holds more than 20,000 entries");
        many.removeLast();
        QTest::newRow("entries up to the bound") << many << QString();
    }
    void unpackBounds()
    {
        QFETCH(QList<GeneratedZip::Entry>, entries);
        QFETCH(QString, refusal);
        QTemporaryDir target(m_work.filePath(QStringLiteral("target-XXXXXX")));
        const ToolchainPackage::UnpackResult result = ToolchainPackage::unpack(GeneratedZip::archive(entries),
                                                                               QDir(target.path()));
        QCOMPARE(result.error, refusal);
        QCOMPARE(result.ok, refusal.isEmpty());
        if (!result.ok)
            QCOMPARE(contentsOf(target.path()), QStringList());
        else
            QCOMPARE(result.filesWritten, entries.size());
    }

    // A package of a million real empty entries, a tenth of the package size bound, is
    // refused by the count its end record declares (ZIP64, as the count asks), before
    // its directory is read: the memory that reading would take (some hundreds of bytes
    // an entry) is never taken. The same archive's directory, declared larger than its
    // bound, is refused for that.
    void countRefusedBeforeIndexing()
    {
        QList<GeneratedZip::Entry> entries;
        constexpr int kCount = 1000000;
        entries.reserve(kCount);
        for (int i = 0; i < kCount; ++i)
            entries.append({QByteArray::number(i, 36), {}});
        const QByteArray archive = GeneratedZip::archive(entries);
        entries = {};
        qInfo("%d entries in %lld MiB", kCount, qint64(archive.size()) >> 20);

        const auto unpackWatched = [this, &archive](const ToolchainPackage::Limits &limits, qint64 *held,
                                                    qint64 *milliseconds) {
            QTemporaryDir target(m_work.filePath(QStringLiteral("target-XXXXXX")));
            std::atomic<bool> done = false;
            ToolchainPackage::UnpackResult result;
            const qint64 before = allocatedBytes();
            qint64 peak = before;
            QElapsedTimer clock;
            clock.start();
            std::thread unpacking([&] {
                result = ToolchainPackage::unpack(archive, QDir(target.path()), limits);
                done = true;
            });
            while (!done) {
                peak = qMax(peak, allocatedBytes());
                QThread::msleep(2);
            }
            unpacking.join();
            *milliseconds = clock.elapsed();
            *held = peak - before;
            if (!contentsOf(target.path()).isEmpty())
                result.error += QStringLiteral(" (and something was written)");
            return result;
        };
        qint64 held = 0;
        qint64 milliseconds = 0;
        const ToolchainPackage::UnpackResult byCount = unpackWatched({}, &held, &milliseconds);
        qInfo("refused by its count in %lld ms, %lld KiB held", milliseconds, held >> 10);
        QCOMPARE(byCount.error, QStringLiteral("the package holds more than 20,000 entries"));
        QVERIFY2(held < 16 << 20, qPrintable(QStringLiteral("%1 MiB held").arg(held >> 20)));

        ToolchainPackage::Limits bySize;
        bySize.maximumEntryCount = kCount;
        bySize.maximumDirectorySize = 1 << 20;
        const ToolchainPackage::UnpackResult byDirectory = unpackWatched(bySize, &held, &milliseconds);
        qInfo("refused by its directory's size in %lld ms, %lld KiB held", milliseconds, held >> 10);
        QCOMPARE(byDirectory.error, QStringLiteral("the package's directory is larger than 1 MB"));
        QVERIFY2(held < 16 << 20, qPrintable(QStringLiteral("%1 MiB held").arg(held >> 20)));
    }

    // An entry is read whole or not at all, in pieces no larger than asked for.
    void readingAnEntry()
    {
        const QByteArray content(1000, 'x');
        const QByteArray archive = ToolchainFixture::zipWithCli({{"a.m", content}});
        const auto zip = ZipArchive::openBuffer(archive.constData(), archive.size(), ZipArchive::OpenMode::ReadOnly);
        QVERIFY(zip);
        const ZipEntry entry = zip->listEntries().constFirst();
        QCOMPARE(entry.size, quint64(content.size()));

        QBuffer output;
        output.open(QIODevice::WriteOnly);
        QCOMPARE(zip->readEntryToStream(entry, output, 64), 0);
        QCOMPARE(output.data(), content);

        // A stream that takes nothing more.
        QBuffer closed;
        QVERIFY(zip->readEntryToStream(entry, closed) < 0);
        // An entry that claims more bytes than it holds.
        ZipEntry longer = entry;
        longer.size += 1;
        QBuffer more;
        more.open(QIODevice::WriteOnly);
        QVERIFY(zip->readEntryToStream(longer, more) < 0);
    }

    // The key and IV the openssl command encrypts with are the ones the program
    // decrypts with.
    void packageDecrypts()
    {
        const QByteArray archive = ToolchainFixture::zipWithCli({{"a.m", "a"}});
        const QByteArray package = ToolchainFixture::encrypt(archive);
        QCOMPARE(ToolchainPackage::key().size(), 32);
        QCOMPARE(ToolchainPackage::iv().size(), 16);
        QCOMPARE(ToolchainPackage::decrypt(package), archive);
        QVERIFY(ToolchainPackage::decrypt(package.left(package.size() - 1)).isEmpty());
    }
};

HALVORA_TEST_GUILESS_MAIN(tst_ToolchainPackage)
#include "tst_ToolchainPackage.moc"
