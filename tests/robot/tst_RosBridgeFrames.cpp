// Runs the rosbridge frame harness in every test run: the seed frames cut at every
// length and damaged at random places, and random text.
#include "DamagedSeeds.h"
#include "HeapAccounting.h"

#include <QDir>
#include <QTest>

#include <cstddef>
#include <cstdint>
#include "HalvoraTestPaths.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

void feed(const QByteArray &bytes, qsizetype length)
{
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(bytes.constData()), std::size_t(length));
}

} // namespace

class tst_RosBridgeFrames : public QObject
{
    Q_OBJECT

private slots:
    void damagedAndRandomFrames()
    {
        QRandomGenerator random(20250311);
        // JSON's own characters, so that damage keeps the text close to JSON.
        const QByteArray jsonCharacters("{}[]\":,0123456789.-+eE truefalsnl\\\n@ID");
        QVERIFY(feedDamagedSeeds(QStringLiteral(ROSBRIDGE_SEEDS_DIR), jsonCharacters, random, feed) > 0);
        QByteArray noise(512, '\0');
        for (int round = 0; round < 300; ++round) {
            for (char &c : noise)
                c = jsonCharacters[random.bounded(jsonCharacters.size())];
            feed(noise, random.bounded(noise.size()));
        }
    }

    // As libFuzzer checks after every input: a run of the harness frees all it allocates
    // (a first run of the same input may fill caches that stay). Otherwise libFuzzer
    // switches its leak checks off for the rest of a fuzzing run.
    void everyRunFreesWhatItAllocates_data()
    {
        QTest::addColumn<QByteArray>("input");
        const QDir seeds(QStringLiteral(ROSBRIDGE_SEEDS_DIR));
        for (const QString &name : seeds.entryList(QDir::Files)) {
            QFile file(seeds.filePath(name));
            QVERIFY(file.open(QIODevice::ReadOnly));
            QTest::newRow(qPrintable(name)) << file.readAll();
        }
    }
    void everyRunFreesWhatItAllocates()
    {
        QFETCH(QByteArray, input);
        const auto run = [&] {
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(input.constData()), std::size_t(input.size()));
        };
        run();
        const qint64 left = allocationsLeftBy(run);
        if (left < 0)
            QSKIP("counting allocations needs AddressSanitizer's allocation hooks");
        QCOMPARE(left, 0);
    }
};

int main(int argc, char *argv[])
{
    LLVMFuzzerInitialize(&argc, &argv); // makes the application object
    tst_RosBridgeFrames test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_RosBridgeFrames.moc"
