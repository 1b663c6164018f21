/*
 * Tests LogParser end to end: each case writes a log built with the hlf fixture into a temporary
 * folder, asks a parser to convert it into a MAT-file and follows its progressChanged and
 * conversionFinished signals. The checks then read the MAT-file back with matdump, look for the
 * warnings posted to ErrorHandler, and inspect what the parser printed through LogCapture or the
 * standard error stream. Cases cover a good log, malformed and missing inputs, signals too short
 * for their dimensions, queued requests, many parsers at once, and a parser destroyed while it
 * works. Every case expects no "*.part" files left behind.
 */
#include "ErrorHandler.h"
#include "HlfFixture.h"
#include "LogCapture.h"
#include "LogParser.h"
#include "MatDump.h"
#include "RegisteredTest.h"

#include <QDir>
#include <QSignalSpy>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include <unistd.h>

using hlf::Fixture;

namespace {

// Builds one signal descriptor for a fixture; flags defaults to 0, as for signals "a" and "b" in
// goodLog.
hlf::Signal signal(const std::string &name, std::uint16_t type, std::uint16_t sampleSize, std::uint16_t flags = 0)
{
    hlf::Signal s;
    s.name = name;
    s.type = type;
    s.sampleSize = sampleSize;
    s.flags = flags;
    return s;
}

// Packs one double as a signal's sample bytes.
QByteArray doubleSample(double value)
{
    return hlf::sample<double>({value});
}

// Time, an int16 and a double in every record.
QByteArray goodLog(int records)
{
    Fixture f;
    f.metadata = {{"serial", "SN-0042"}};
    f.signalRecords = {signal("time", 0, 8, 0x10), signal("a", 4, 2), signal("b", 0, 8)};
    return f
        .buildUniform(std::uint64_t(records),
                      [](std::uint64_t r, std::uint8_t *samples) {
                          // Each record is 18 bytes, matching the 8-, 2- and 8-byte signals: time
                          // at 0, the int16 counter at 8, and b (equal to time) at 10. For
                          // example, record 3 holds 0.03, 3 and 0.03.
                          const double time = double(r) * 0.01;
                          const auto counter = std::int16_t(r);
                          std::memcpy(samples, &time, 8);
                          std::memcpy(samples + 8, &counter, 2);
                          std::memcpy(samples + 10, &time, 8);
                      })
        .bytes;
}

// Collects what the standard error stream receives while it lives.
class ErrorStreamCapture
{
public:
    // m_captured is declared before m_previous, so it is already constructed when its buffer is
    // handed to std::cerr here. The old buffer is kept so the destructor can restore it.
    ErrorStreamCapture()
        : m_previous(std::cerr.rdbuf(m_captured.rdbuf()))
    {
    }
    // Restoring in the destructor means std::cerr never points at a destroyed stringstream once
    // the capture ends.
    ~ErrorStreamCapture() { std::cerr.rdbuf(m_previous); }
    QString text() const { return QString::fromStdString(m_captured.str()); }

private:
    std::stringstream m_captured;
    std::streambuf *m_previous;
};

} // namespace

// One test object shares a temporary folder and a line capture across all cases. Each conversion's
// inputs and outputs go into that folder.
class tst_LogParser : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Every line the test writes, still printed as well.
    std::optional<LogCapture> m_log;

    // Truncates any file of the same name. A short write or a failed open aborts the whole run,
    // since no case can go on without its input.
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    // Names of partial files still in the folder; every case that checks them expects this list to
    // be empty.
    QStringList leftovers() const { return QDir(m_dir.path()).entryList({QStringLiteral("*.part")}, QDir::Files); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_log.emplace(LogCapture::everyLine(), LogCapture::Echo::Yes);
    }
    void cleanupTestCase() { m_log.reset(); }

    // Every request ends with the progress at 1 and one conversionFinished that tells
    // success from failure; only a success leaves a MAT-file.
    void everyRequestEnds_data()
    {
        QTest::addColumn<QUrl>("log");
        QTest::addColumn<QString>("outputName");
        QTest::addColumn<bool>("succeeded");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("logLine"); // debug line or standard error text

        // 500 records, enough for several progress steps.
        QTest::newRow("a good log") << QUrl::fromLocalFile(write("good.hlf", goodLog(500))) << "good.mat" << true << ""
                                    << "";
        // QUrl built from a bare path carries no file scheme; the parser must still accept it and
        // succeed.
        QTest::newRow("a plain path instead of a file URL")
            << QUrl(write("plain.hlf", goodLog(5))) << "plain.mat" << true << ""
            << "";
        QTest::newRow("a file of another format")
            << QUrl::fromLocalFile(write("other.hlf", "PK\x03\x04 zip")) << "other.mat" << false
            << "Log file is malformed: Unknown log file format"
            << "Log file is malformed";

        // One time signal with 40 records, of which the last loses 3 bytes.
        Fixture cutLog;
        cutLog.signalRecords = {signal("time", 0, 8, 0x10)};
        cutLog.addFullRecords(40, [](int r, int) { return doubleSample(r); });
        const auto cutBuilt = cutLog.build();
        // The file is cut 3 bytes before the built data end.
        QByteArray cut = cutBuilt.bytes.left(qsizetype(cutBuilt.end) - 3);
        const auto header = qsizetype(cutBuilt.dataSectionOffset);
        // The stored size and the header's CRC over its first 12 bytes are rewritten for the
        // shortened file. The header therefore stays consistent, and the only defect is the
        // truncated record.
        hlf::putU32(cut, header + 4, std::uint32_t(cut.size()));
        hlf::putU32(cut, header + 12, hlf::crc(cut, header, 12));
        QTest::newRow("a record cut off by the end of the file")
            << QUrl::fromLocalFile(write("cut.hlf", cut)) << "cut.mat" << false
            << "Log file is malformed: Unexpected end of file"
            << "Log file is malformed";

        Fixture complexTime;
        complexTime.signalRecords = {signal("time", 0, 16, 0x12)};
        complexTime.addFullRecords(3, [](int, int) { return QByteArray(16, '\0'); });
        QTest::newRow("a complex time signal") << QUrl::fromLocalFile(write("complex.hlf", complexTime.build().bytes))
                                               << "complex.mat" << false << "Parsing error: Data is complex"
                                               << "Parsing error: Data is complex";
        // The folder is named, and why it took nothing: the log itself is fine.
        const QString noFolder = QStringLiteral("Could not write into the folder %1: no such file or directory")
                                     .arg(m_dir.filePath("missing"));
        // The output names a subfolder that was never created. The message names that folder, and
        // the printed line adds the "Writing error: " prefix.
        QTest::newRow("an output folder that does not exist")
            << QUrl::fromLocalFile(write("nofolder.hlf", goodLog(5))) << "missing/out.mat" << false << noFolder
            << "Writing error: " + noFolder;
        QTest::newRow("a missing file") << QUrl::fromLocalFile(m_dir.filePath("absent.hlf")) << "absent.mat" << false
                                        << "The log file could not be opened"
                                        << "failed to open parsefile";
        QTest::newRow("a network location")
            << QUrl("https://example.invalid/log.hlf") << "net.mat" << false << "The log file is not on this machine"
            << "file is not local to this machine, network locations not supported "
               "at the moment";
    }
    void everyRequestEnds()
    {
        QFETCH(QUrl, log);
        QFETCH(QString, outputName);
        QFETCH(bool, succeeded);
        QFETCH(QString, message);
        QFETCH(QString, logLine);

        // Outputs go into the shared temporary folder, so no case writes outside it.
        const QUrl output = QUrl::fromLocalFile(m_dir.filePath(outputName));
        ErrorStreamCapture errors;
        // Only lines logged after this point belong to this row.
        const auto before = m_log->lines().size();
        LogParser parser;
        QSignalSpy progress(&parser, &LogParser::progressChanged);
        QSignalSpy finished(&parser, &LogParser::conversionFinished);

        // parseLog returns false even for a request that later succeeds; the outcome arrives only
        // through conversionFinished.
        QCOMPARE(parser.parseLog(log, output), false);
        QVERIFY(finished.wait(30000));
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished[0][0].toUrl(), log);
        QCOMPARE(finished[0][1].toUrl(), output);
        QCOMPARE(finished[0][2].toBool(), succeeded);
        QCOMPARE(finished[0][3].toString(), message);

        QVERIFY(!progress.isEmpty());
        // Both the last emitted value and the progress property must end at 1, on failure as well.
        QCOMPARE(progress.last()[0].toFloat(), 1.0f);
        QCOMPARE(parser.progress(), 1.0f);
        // Progress never goes backwards within one request.
        for (qsizetype i = 1; i < progress.size(); ++i)
            QVERIFY(progress[i][0].toFloat() >= progress[i - 1][0].toFloat());

        QCOMPARE(QFile::exists(output.toLocalFile()), succeeded);
        QCOMPARE(leftovers(), QStringList());

        // A failure reaches the user as a warning from the log downloader.
        const AbstractNotification *posted = nullptr;
        // The notification list is shared across rows, so the match is on this log's file name and
        // message. Earlier rows' notifications then cannot be mistaken for this one.
        for (const auto *notification : ErrorHandler::instance()->getNotificationList())
            if (notification->getMessage() == log.fileName() + " could not be converted: " + message)
                posted = notification;
        QCOMPARE(posted != nullptr, !succeeded);
        if (posted) {
            QCOMPARE(posted->getTitle(), QStringLiteral("Converting log file failed"));
            QCOMPARE(posted->getOrigin(), QStringLiteral("Log downloader"));
            QCOMPARE(posted->getLevel(), halvora::ErrorLevel::Warning);
        }
        // The expected text may show up either as one new captured line or as the whole of what
        // went to standard error.
        if (!logLine.isEmpty())
            QVERIFY2(m_log->lines().mid(before).contains(logLine) || errors.text() == logLine,
                     qPrintable(errors.text() + m_log->lines().mid(before).join('|')));
    }

    void progressPassesTheStagesOfAConversion()
    {
        // 20000 records make the data walk long enough to report many intermediate values.
        const QUrl log = QUrl::fromLocalFile(write("stages.hlf", goodLog(20000)));
        const QUrl output = QUrl::fromLocalFile(m_dir.filePath("stages.mat"));
        LogParser parser;
        QSignalSpy progress(&parser, &LogParser::progressChanged);
        QSignalSpy finished(&parser, &LogParser::conversionFinished);
        parser.parseLog(log, output);
        QVERIFY(finished.wait(30000));
        QVERIFY(finished[0][2].toBool());

        QList<float> values;
        for (const auto &arguments : progress)
            values << arguments[0].toFloat();
        QCOMPARE(values.front(), 0.0f);  // a new conversion starts at 0
        QVERIFY(values.contains(0.5f));  // end of the data walk
        QVERIFY(values.contains(0.75f)); // arrays built
        QCOMPARE(values.back(), 1.0f);
        // The walk itself reports more than ten values strictly between 0 and 0.5.
        QVERIFY(std::count_if(values.begin(), values.end(), [](float v) { return v > 0 && v < 0.5f; }) > 10);

        const auto mat = matdump::read(output.toLocalFile());
        QCOMPARE(QStringList(mat.keys()), (QStringList{"a", "b", "metadata", "time"}));
        // Signal "a" holds one row per record: 20000 by 1.
        QCOMPARE(matdump::dims(matdump::member(mat.value("a").toObject(), "data")), (QList<qint64>{20000, 1}));
    }

    // A signal whose samples are too short for its dimensions is left out; the
    // others are converted, and the conversion's message and a warning name it. A
    // time signal left out takes the other signals' times with it, and says so.
    void aSignalTooShortIsLeftOut_data()
    {
        QTest::addColumn<int>("shortSignal"); // which of time, vector and a is too short
        QTest::addColumn<QStringList>("written");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("timesKnown");
        QTest::newRow("a vector") << 1 << QStringList{"a", "time"}
                                  << "Signal \"vector\" was left out: its samples are shorter than its element size "
                                     "times its dimensions."
                                  << true;
        QTest::newRow("the time signal")
            << 0 << QStringList{"a", "vector"}
            << "Signal \"time\" was left out: its samples are shorter than its element size times its dimensions. "
               "Without their time signal the other signals' times are lost: their t is NaN."
            << false;
    }
    void aSignalTooShortIsLeftOut()
    {
        QFETCH(int, shortSignal);
        QFETCH(QStringList, written);
        QFETCH(QString, message);
        QFETCH(bool, timesKnown);
        Fixture f;
        hlf::Signal time = signal("time", 0, 8, 0x10);
        // Three doubles need 24 bytes, so 16 is too short when the vector is the short signal.
        hlf::Signal vector = signal("vector", 0, shortSignal == 1 ? 16 : 24); // three doubles need 24 bytes
        vector.dimensions = {3};
        if (shortSignal == 0)
            time.dimensions = {2}; // two doubles in 8 bytes
        f.signalRecords = {time, vector, signal("a", 4, 2)};
        // Samples are built per record r and per signal index s, in the order of signalRecords:
        // time, vector, a.
        f.addFullRecords(5, [&](int r, int s) {
            return s == 0   ? doubleSample(r)
                   : s == 1 ? QByteArray(shortSignal == 1 ? 16 : 24, 'v')
                            : hlf::sample<std::int16_t>({std::int16_t(r)});
        });
        const QUrl log = QUrl::fromLocalFile(write("short.hlf", f.build().bytes));
        // A name per data tag keeps the rows from writing into one file.
        const QUrl output =
            QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("short %1.mat").arg(QTest::currentDataTag())));
        LogParser parser;
        QSignalSpy finished(&parser, &LogParser::conversionFinished);
        parser.parseLog(log, output);
        QVERIFY(finished.wait(30000));
        QVERIFY(finished[0][2].toBool());
        QCOMPARE(finished[0][3].toString(), message);

        const auto mat = matdump::read(output.toLocalFile());
        QCOMPARE(QStringList(mat.keys()), written);
        QCOMPARE(matdump::bytes(matdump::member(mat.value("a").toObject(), "data")),
                 hlf::sample<std::int16_t>({0, 1, 2, 3, 4}));
        // One time value per record of "a". Each is NaN exactly when the time signal was left out.
        const QByteArray times = matdump::bytes(matdump::member(mat.value("a").toObject(), "t"));
        QCOMPARE(times.size(), 5 * qsizetype(sizeof(double)));
        for (int r = 0; r < 5; ++r) {
            double t = 0;
            std::memcpy(&t, times.constData() + r * sizeof(double), sizeof t);
            QCOMPARE(std::isnan(t), !timesKnown);
        }

        bool posted = false;
        for (const auto *notification : ErrorHandler::instance()->getNotificationList())
            posted |= notification->getTitle() == "Log file converted without some signals"
                      && notification->getMessage() == "short.hlf was converted. " + message
                      && notification->getLevel() == halvora::ErrorLevel::Warning;
        QVERIFY(posted);
    }

    void requestsRunOneAfterTheOther()
    {
        const QUrl first = QUrl::fromLocalFile(write("first.hlf", goodLog(3000)));
        const QUrl second = QUrl::fromLocalFile(write("second.hlf", goodLog(10)));
        LogParser parser;
        QSignalSpy progress(&parser, &LogParser::progressChanged);
        QSignalSpy finished(&parser, &LogParser::conversionFinished);
        // The second request is made before the first ends. Both must finish, in the order they
        // were asked for.
        parser.parseLog(first, QUrl::fromLocalFile(m_dir.filePath("first.mat")));
        parser.parseLog(second, QUrl::fromLocalFile(m_dir.filePath("second.mat")));
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 30000);
        QCOMPARE(finished[0][0].toUrl(), first);
        QCOMPARE(finished[1][0].toUrl(), second);
        QVERIFY(finished[0][2].toBool() && finished[1][2].toBool());

        // The second conversion starts reporting at 0 once the first one reached 1.
        QList<float> values;
        for (const auto &arguments : progress)
            values << arguments[0].toFloat();
        // firstEnd is the first 1 reported; secondStart is the next 0 after it. Everything between
        // must stay at 1, so the two conversions never interleave.
        const auto firstEnd = values.indexOf(1.0f);
        const auto secondStart = values.indexOf(0.0f, firstEnd);
        QVERIFY(firstEnd > 0 && secondStart > firstEnd);
        for (auto i = firstEnd; i < secondStart; ++i)
            QCOMPARE(values.at(i), 1.0f);
        QCOMPARE(values.back(), 1.0f);
    }

    // Many parsers converting at once (a batch export makes one per log) share one
    // set of threads, bounded by the processor cores rather than by the parsers; every
    // conversion still ends with its file, and HDF5 prints no diagnostics.
    void parsersShareABoundedSetOfThreads()
    {
        QTemporaryFile errors;
        QVERIFY(errors.open());
        // Flushing before redirecting keeps text buffered earlier out of the capture file. The
        // guard restores file descriptor 2 if a check below returns early.
        std::fflush(stderr);
        const int savedError = ::dup(STDERR_FILENO);
        ::dup2(int(errors.handle()), STDERR_FILENO);
        auto restoreError = qScopeGuard([savedError] {
            std::fflush(stderr);
            ::dup2(savedError, STDERR_FILENO);
            ::close(savedError);
        });
        const auto threads = [] {
            // Counts this process's threads through the Linux per-task entries under /proc/self.
            return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
        };
        const QUrl log = QUrl::fromLocalFile(write("shared.hlf", goodLog(50)));
        // The XXXXXX template gives a fresh folder inside m_dir, removed with it.
        QTemporaryDir folder(m_dir.filePath("shared-XXXXXX"));
        QVERIFY(folder.isValid());
        const qsizetype before = threads();
        constexpr int kParsers = 48;
        std::vector<std::unique_ptr<LogParser>> parsers;
        std::vector<std::unique_ptr<QSignalSpy>> finished;
        qsizetype most = 0;
        for (int i = 0; i < kParsers; ++i) {
            parsers.push_back(std::make_unique<LogParser>());
            finished.push_back(std::make_unique<QSignalSpy>(parsers.back().get(), &LogParser::conversionFinished));
            parsers.back()->parseLog(log, QUrl::fromLocalFile(folder.filePath(QStringLiteral("%1.mat").arg(i))));
            // Thread counts are sampled after each start and again at every poll below. most
            // therefore holds the highest count seen.
            most = std::max(most, threads());
        }
        const auto allDone = [&] {
            most = std::max(most, threads());
            return std::all_of(finished.begin(), finished.end(), [](const auto &spy) { return spy->size() == 1; });
        };
        QTRY_VERIFY_WITH_TIMEOUT(allDone(), 60000);
        // The guard is dismissed and standard error is restored by hand before reading. Any later
        // output then goes to the real stream, not the file.
        restoreError.dismiss();
        std::fflush(stderr);
        ::dup2(savedError, STDERR_FILENO);
        ::close(savedError);
        const QByteArray printed = errors.readAll();
        QVERIFY2(!printed.contains("HDF5-DIAG"), printed.left(2000).constData());
        // hardware_concurrency may report 0, so it is raised to 1 before adding 2 spare threads.
        // On 8 cores, for example, the bound is 10 extra threads.
        const qsizetype bound = qsizetype(std::max(1u, std::thread::hardware_concurrency())) + 2;
        QVERIFY2(most - before <= bound,
                 qPrintable(
                     QStringLiteral("%1 threads more than before, at most %2 expected").arg(most - before).arg(bound)));
        for (const auto &spy : finished)
            QVERIFY(spy->at(0).at(2).toBool());
        // Each of the 48 parsers wrote its own numbered MAT-file.
        QCOMPARE(QDir(folder.path()).entryList({QStringLiteral("*.mat")}, QDir::Files).size(), kParsers);
    }

    // A parser destroyed while its worker converts returns without waiting for the
    // conversion to end, and the unfinished MAT-file is removed.
    void destroyedDuringAConversion()
    {
        // 600000 records keep the worker busy long enough for the parser to be destroyed before
        // progress reaches 0.5.
        const QUrl log = QUrl::fromLocalFile(write("large.hlf", goodLog(600000)));
        const QUrl output = QUrl::fromLocalFile(m_dir.filePath("large.mat"));
        auto parser = std::make_unique<LogParser>();
        QSignalSpy progress(parser.get(), &LogParser::progressChanged);
        QSignalSpy finished(parser.get(), &LogParser::conversionFinished);
        parser->parseLog(log, output);
        // The second request is still queued behind the first when the parser is destroyed, so it
        // must never run.
        parser->parseLog(log, QUrl::fromLocalFile(m_dir.filePath("never.mat")));
        QTRY_VERIFY_WITH_TIMEOUT(!progress.isEmpty(), 30000);
        QVERIFY(progress.last()[0].toFloat() < 0.5f);
        // Destroying the parser mid-conversion emits no conversionFinished. It leaves neither
        // output file nor a partial file.
        parser.reset();
        QVERIFY(finished.isEmpty());
        QVERIFY(!QFile::exists(output.toLocalFile()));
        QVERIFY(!QFile::exists(m_dir.filePath("never.mat")));
        QCOMPARE(leftovers(), QStringList());
    }
};

// Runs the test class without a GUI application.
HALVORA_TEST_GUILESS_MAIN(tst_LogParser)
#include "tst_LogParser.moc"
