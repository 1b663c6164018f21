// Runs the robot message harness in every test run: the seed messages cut at every
// length and damaged at random places.
#include "DamagedSeeds.h"
#include "HeapAccounting.h"

#include <QDir>
#include <QTest>

#include <cstddef>
#include <cstdint>
#include "HalvoraTestPaths.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

class tst_RobotMessagesFuzz : public QObject
{
    Q_OBJECT

private slots:
    void damagedMessages()
    {
        QRandomGenerator random(20261211);
        const int seeds = feedDamagedSeeds(
            QStringLiteral(ROBOT_MESSAGE_SEEDS_DIR), "{}[]\":,0123456789.-+eE truefalsnl\\", random,
            [](const QByteArray &bytes, qsizetype length) {
                LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(bytes.constData()), std::size_t(length));
            });
        QVERIFY(seeds >= 8);
    }

    // As libFuzzer checks after every input: a run of the harness frees all it allocates
    // (a first run of the same input may fill caches that stay). Otherwise libFuzzer
    // switches its leak checks off for the rest of a fuzzing run.
    void everyRunFreesWhatItAllocates_data()
    {
        QTest::addColumn<QByteArray>("input");
        const QDir seeds(QStringLiteral(ROBOT_MESSAGE_SEEDS_DIR));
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
    tst_RobotMessagesFuzz test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_RobotMessagesFuzz.moc"
