#include "HalvoraTestPaths.h"
#include "HlfFixture.h"
#include "RegisteredTest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

namespace {

// A log whose MAT-file deflate cannot shrink much: a time and a signal of noise.
QByteArray noisyLog(std::uint64_t records)
{
    hlf::Fixture fixture;
    fixture.metadata = {{"serial", "SN-0042"}};
    hlf::Signal time;
    time.name = "time";
    time.flags = 0x10;
    hlf::Signal noise;
    noise.name = "noise";
    fixture.signalRecords = {time, noise};
    QRandomGenerator random(52);
    return fixture
        .buildUniform(records,
                      [&](std::uint64_t record, std::uint8_t *samples) {
                          const double t = double(record) * 0.001;
                          const double value = random.generateDouble();
                          std::memcpy(samples, &t, 8);
                          std::memcpy(samples + 8, &value, 8);
                      })
        .bytes;
}

// A log of many small signals: the MAT-file is mostly HDF5's own metadata, which it
// writes when the file is closed.
QByteArray manySignalsLog(int signalCount, std::uint64_t records)
{
    hlf::Fixture fixture;
    hlf::Signal time;
    time.name = "time";
    time.flags = 0x10;
    fixture.signalRecords = {time};
    for (int s = 1; s < signalCount; ++s) {
        hlf::Signal value;
        value.name = "signal_" + std::to_string(s);
        fixture.signalRecords.push_back(value);
    }
    return fixture
        .buildUniform(records,
                      [&](std::uint64_t record, std::uint8_t *samples) {
                          for (int s = 0; s < signalCount; ++s) {
                              const double value = double(record) * 0.001 + s;
                              std::memcpy(samples + 8 * s, &value, 8);
                          }
                      })
        .bytes;
}

struct Outcome
{
    int exitCode = -1;
    bool succeeded = false;
    QString message;
    QString left; // the names in the output folder after the run
    QString errors;
};

} // namespace

// A conversion onto a disk too small for its MAT-file: the user reads why it failed,
// no file is left, and the process that converted ends cleanly (HDF5 kept a file whose
// close had failed and closed it again at exit, killing the process). Each run
// converts in a child process, on a tmpfs of a user and mount namespace of its own;
// the disk's size is a share of the whole MAT-file's, so that each part of the writing
// (matio's structs, their close, the arrays, the last close) meets the full disk.
// HDF5 must also be able to take its library down at the end: matio leaves objects
// open behind a write that failed, and HDF5 then says "infinite loop closing library".
class tst_LogConversionDiskFull : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
        if (m_unshare.isEmpty())
            QSKIP("unshare (util-linux) is missing: no small file system can be made");
        const Outcome probe = run(QStringLiteral("probe"), 1 << 20, QString());
        if (probe.exitCode != 0)
            QSKIP(qPrintable(QStringLiteral("no tmpfs can be mounted in a user and mount namespace here (%1)")
                                 .arg(probe.errors.trimmed())));

        const std::pair<QString, QByteArray> logs[] = {{QStringLiteral("noise"), noisyLog(150'000)},
                                                       {QStringLiteral("many signals"), manySignalsLog(400, 20)}};
        for (const auto &[name, bytes] : logs) {
            const QString path = m_dir.filePath(name + QStringLiteral(".hlf"));
            QFile log(path);
            QVERIFY(log.open(QIODevice::WriteOnly));
            QCOMPARE(log.write(bytes), bytes.size());
            log.close();
            // The size of the whole MAT-file, from a conversion with room to spare.
            const QString kept = m_dir.filePath(name + QStringLiteral(".mat"));
            const Outcome whole = run(name + QStringLiteral(" whole"), 256 << 20, path, kept);
            QCOMPARE(whole.exitCode, 0);
            QVERIFY2(whole.succeeded, qPrintable(whole.message));
            m_logs.insert(name, {path, QFileInfo(kept).size()});
            QVERIFY(m_logs[name].matSize > 1'000'000);
        }
    }

    void aFullDiskIsNamedAndLeavesNothing_data()
    {
        QTest::addColumn<QString>("log");
        QTest::addColumn<double>("share"); // of the MAT-file's size
        QTest::addColumn<int>("pagesShort");
        const QString noise = QStringLiteral("noise");
        const QString many = QStringLiteral("many signals");
        QTest::newRow("noise, 1 %: matio's close") << noise << 0.01 << 0;
        QTest::newRow("noise, 10 %: the arrays") << noise << 0.1 << 0;
        QTest::newRow("noise, 50 %: the arrays") << noise << 0.5 << 0;
        QTest::newRow("noise, 90 %: the arrays") << noise << 0.9 << 0;
        QTest::newRow("noise, 2 pages short: the last array") << noise << 1.0 << 2;
        QTest::newRow("many signals, 5 %: matio's structs") << many << 0.05 << 0;
        QTest::newRow("many signals, 65 %: matio's close") << many << 0.65 << 0;
        // The arrays fit, the metadata written at the last close does not.
        for (int pages : {4, 32, 96})
            QTest::addRow("many signals, %d pages short: the last close", pages) << many << 1.0 << pages;
        // Every part of the writing, wherever the disk ends: matio's writes among them.
        for (int percent = 2; percent < 100; percent += 6)
            QTest::addRow("many signals, %d %%", percent) << many << percent / 100.0 << 0;
    }

    // Every room from none to one page short of the whole file, of both logs: each of
    // the first pages, where matio makes the file and writes its header (before any
    // room is reserved), the pages round the first reservation, then steps over the
    // rest to the end. Each row's name says which of those bounds it lies at.
    void aFullDiskFromNoRoomToTheEnd_data()
    {
        QTest::addColumn<QString>("log");
        QTest::addColumn<qint64>("freePages");
        for (const QString &log : {QStringLiteral("noise"), QStringLiteral("many signals")}) {
            const qint64 filePages = (m_logs[log].matSize + Page - 1) / Page;
            QList<qint64> rooms{
                0, 1, 2, 3, FirstReservation / Page - 1, FirstReservation / Page, FirstReservation / Page + 1};
            const qint64 step = std::max<qint64>(1, filePages / 12);
            for (qint64 pages = 4 + step / 2; pages < filePages - 1; pages += step)
                rooms << pages;
            rooms << filePages - 1;
            std::sort(rooms.begin(), rooms.end());
            rooms.erase(std::unique(rooms.begin(), rooms.end()), rooms.end());
            for (const qint64 pages : std::as_const(rooms)) {
                if (pages >= filePages)
                    continue;
                QTest::addRow("%s, %lld of %lld pages free: %s", qPrintable(log), pages, filePages,
                              boundOf(pages, filePages))
                    << log << pages;
            }
        }
    }
    void aFullDiskFromNoRoomToTheEnd()
    {
        QFETCH(QString, log);
        QFETCH(qint64, freePages);
        const Outcome outcome = run(QString::fromLatin1(QTest::currentDataTag()), freePages * Page, m_logs[log].path);
        QVERIFY2(outcome.exitCode == 0, qPrintable(QStringLiteral("the converter ended with %1 (%2): %3")
                                                       .arg(outcome.exitCode)
                                                       .arg(outcome.message, outcome.errors.right(4000))));
        QVERIFY2(!outcome.succeeded, "the MAT-file fitted the disk");
        QVERIFY2(outcome.message.endsWith(QLatin1String(": no space left on device")), qPrintable(outcome.message));
        QVERIFY(outcome.errors.contains(QLatin1String("Writing error: ") + outcome.message));
        QCOMPARE(outcome.left, QString());
        QVERIFY2(!outcome.errors.contains(QLatin1String("infinite loop")), qPrintable(outcome.errors.right(2000)));
    }
    void aFullDiskIsNamedAndLeavesNothing()
    {
        QFETCH(QString, log);
        QFETCH(double, share);
        QFETCH(int, pagesShort);

        constexpr qint64 page = 4096;
        const Log &input = m_logs[log];
        const qint64 pages = (qint64(double(input.matSize) * share) + page - 1) / page - pagesShort;
        const Outcome outcome = run(QString::fromLatin1(QTest::currentDataTag()), pages * page, input.path);
        QVERIFY2(outcome.exitCode == 0, qPrintable(QStringLiteral("the converter ended with %1: %2")
                                                       .arg(outcome.exitCode)
                                                       .arg(outcome.errors.right(2000))));
        QVERIFY2(!outcome.succeeded, "the MAT-file fitted the disk");
        QVERIFY2(outcome.message.endsWith(QLatin1String(": no space left on device")), qPrintable(outcome.message));
        QVERIFY(outcome.errors.contains(QLatin1String("Writing error: ") + outcome.message));
        QCOMPARE(outcome.left, QString());
        QVERIFY2(!outcome.errors.contains(QLatin1String("infinite loop")), qPrintable(outcome.message));
    }

    // With room enough the same conversion keeps its file.
    void aDiskWithRoomKeepsTheFile()
    {
        const Log &input = m_logs[QStringLiteral("many signals")];
        const Outcome outcome = run(QStringLiteral("room"), input.matSize * 2, input.path);
        QCOMPARE(outcome.exitCode, 0);
        QVERIFY2(outcome.succeeded, qPrintable(outcome.message));
        QCOMPARE(outcome.left, QStringLiteral("out.mat"));
    }

private:
    static constexpr qint64 Page = 4096;
    // What the export reserves before its first write: the most a write can take.
    static constexpr qint64 FirstReservation = 1 << 20;

    static const char *boundOf(qint64 freePages, qint64 filePages)
    {
        if (freePages == 0)
            return "no byte";
        if (freePages == 1)
            return "the header's page";
        if (freePages < 4)
            return "the first pages";
        if (freePages == filePages - 1)
            return "the end";
        if (freePages * Page < FirstReservation)
            return "below the first reservation";
        if (freePages * Page == FirstReservation)
            return "the first reservation";
        return "past the first reservation";
    }

    struct Log
    {
        QString path;
        qint64 matSize = 0;
    };

    // Mounts a tmpfs of diskSize bytes in a namespace of its own and converts the log
    // onto it (only mounts it without a log); keep receives a copy of the MAT-file.
    Outcome run(const QString &name, qint64 diskSize, const QString &log, const QString &keep = QString())
    {
        QString folder = name;
        folder.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("-"));
        const QString disk = m_dir.filePath(QStringLiteral("disk-") + folder);
        QDir().mkpath(disk);
        // One page more than the room, which a file of its own then fills: tmpfs takes a
        // size of 0 for no limit, and a disk with nothing left is a case of its own.
        QString script = QStringLiteral("mount -t tmpfs -o size=\"$1\" tmpfs \"$2\" || exit 90\n"
                                        "head -c 4096 /dev/zero > \"$2/filler\" || exit 91\n"
                                        "mkdir \"$2/out\" || exit 92\n");
        if (!log.isEmpty()) {
            script += QStringLiteral("\"$3\" \"$4\" \"$2/out/out.mat\"; status=$?\n"
                                     "[ -z \"$5\" ] || cp \"$2/out/out.mat\" \"$5\" 2>/dev/null\n"
                                     "echo \"left: $(ls -A \"$2/out\" | tr '\\n' ' ')\"\n"
                                     "exit $status\n");
        }
        QProcess process;
        process.start(m_unshare,
                      {QStringLiteral("-rm"), QStringLiteral("sh"), QStringLiteral("-c"), script, QStringLiteral("sh"),
                       QString::number(diskSize + 4096), disk, CONVERT_LOG_PROBE, log, keep});
        Outcome outcome;
        if (!process.waitForFinished(180'000)) {
            process.kill();
            process.waitForFinished();
            outcome.errors = QStringLiteral("no end within 180 s");
            return outcome;
        }
        // The shell passes on the converter's exit status: 128 + n for a signal.
        outcome.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        outcome.errors = QString::fromLocal8Bit(process.readAllStandardError());
        const QStringList lines = QString::fromLocal8Bit(process.readAllStandardOutput()).split(QLatin1Char('\n'));
        for (const QString &line : lines) {
            if (line.startsWith(QLatin1String("succeeded: ")))
                outcome.succeeded = line.endsWith(QLatin1Char('1'));
            else if (line.startsWith(QLatin1String("message: ")))
                outcome.message = line.mid(9);
            else if (line.startsWith(QLatin1String("left: ")))
                outcome.left = line.mid(6).trimmed();
        }
        return outcome;
    }

    QTemporaryDir m_dir;
    QString m_unshare;
    QHash<QString, Log> m_logs;
};

HALVORA_TEST_GUILESS_MAIN(tst_LogConversionDiskFull)
#include "tst_LogConversionDiskFull.moc"
