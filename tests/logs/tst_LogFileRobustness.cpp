/*
 * Builds three seed logs (a wrapped current-format log with filler and missing samples, the same
 * records as a legacy file, and one with varied signal types and shapes), then cuts, scrambles and
 * randomises them. Each file goes through exercise. exercise first compares the record-by-record
 * iterator with the converter's block walk (planWalk, readBlock, walkBlock), on the whole file and
 * with a device that fails at two thirds. It then walks with the iterator and decodes every sample
 * through LogConverter::sampleValues. For selected files it also converts to a MAT-file in a
 * temporary directory, and it checks that the output exists exactly when conversion succeeded.
 */
#include "HlfFixture.h"
#include "LogConverter.h"
#include "LogFileReader.h"
#include "RegisteredTest.h"
#include "WalkBlocks.h"

#include <QFile>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <optional>
#include <sstream>
#include <stdexcept>

using hlf::Fixture;

// Cut, scrambled and random log files must only ever end in the reader's and the
// converter's own failures: no crash, no read out of bounds (this runs under
// AddressSanitizer), no endless walk, and no MAT-file left behind by a failure. The
// walk in blocks that the converter makes visits the records the iterator visits and
// ends as it ends, also when the file's device goes away in the middle.
// The mutations are seeded, so a failure repeats.
namespace {

// Unlike the helper in the reader tests, this takes dimensions as a parameter and leaves label at
// hlf::Signal's default.
hlf::Signal signal(const std::string &name, std::uint16_t type, std::uint16_t sampleSize,
                   std::vector<std::uint16_t> dimensions = {1}, std::uint16_t flags = 0)
{
    hlf::Signal s;
    s.name = name;
    s.blockName = "m/" + name;
    s.type = type;
    s.sampleSize = sampleSize;
    s.dimensions = std::move(dimensions);
    s.flags = flags;
    return s;
}

// Byte values mix the record, signal and position so that a record read from the wrong place
// differs; record 2, signal 1 starts at byte value 69.
QByteArray patterned(int record, int signalIndex, int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char(record * 31 + signalIndex * 7 + i);
    return bytes;
}

struct Seed
{
    const char *name;
    hlf::Built built;
};

std::vector<Seed> seeds()
{
    std::vector<Seed> result;

    Fixture wrapped;
    wrapped.metadata = {{"serial", "SN-1"}, {"Date", "2024-01-02"}};
    wrapped.signalRecords = {signal("time", 0, 8, {1}, 0x10), signal("v", 4, 6, {3}), signal("b", 8, 1)};
    wrapped.regionSize = 2 * 4096 + 700;
    wrapped.startOffset = 4096 + 123;
    wrapped.addFullRecords(300, [](int r, int s) {
        return s == 0 ? hlf::sample<double>({double(r)}) : patterned(r, s, s == 1 ? 6 : 1);
    });
    wrapped.records[50].fillerBefore = true;
    // Every fifth record loses signal r % 3: record 0 loses time, record 5 loses b, record 10
    // loses v.
    for (std::size_t r = 0; r < wrapped.records.size(); r += 5)
        wrapped.records[r].samples.erase(int(r % 3));
    result.push_back({"wrapped", wrapped.build()});

    // A copy taken after the changes above, so the legacy seed carries the same filler and missing
    // samples.
    Fixture legacy = wrapped;
    legacy.legacy = true;
    result.push_back({"legacy", legacy.build()});

    Fixture kinds;
    // Includes an unknown type number, a two-by-three matrix and a nameless signal with no
    // dimensions, so sampleValues and the converter meet shapes the other seeds lack.
    kinds.signalRecords = {signal("time", 1, 8, {1}, 0x10), signal("c", 1, 16, {2}, 0x2), signal("m", 7, 24, {2, 3}),
                           signal("odd", 77, 3), signal("", 3, 1, {})};
    // Each sample takes its size from the signal's sampleSize, so every record matches the
    // declared layout.
    kinds.addFullRecords(120,
                         [&](int r, int s) { return patterned(r, s, kinds.signalRecords[std::size_t(s)].sampleSize); });
    result.push_back({"every kind of signal", kinds.build()});
    return result;
}

// Serves the bytes like a file, and fails every read that reaches past the first
// readable ones, as a device that goes away would.
class FailingStreamBuffer : public std::streambuf
{
public:
    // The whole image is placed in the get area, so seeks work across it; m_readable is clamped to
    // the size, and only bulk reads are checked against it.
    FailingStreamBuffer(const QByteArray &bytes, qsizetype readable)
        : m_bytes(bytes)
        , m_readable(std::min(readable, bytes.size()))
    {
        setg(m_bytes.data(), m_bytes.data(), m_bytes.data() + m_bytes.size());
    }

protected:
    // Resolves the target from the start, the current position or the end, and refuses anything
    // outside 0..size with -1, which the stream takes as a failed seek.
    pos_type seekoff(off_type offset, std::ios_base::seekdir direction, std::ios_base::openmode) override
    {
        const off_type base = direction == std::ios_base::beg   ? 0
                              : direction == std::ios_base::cur ? off_type(gptr() - eback())
                                                                : off_type(m_bytes.size());
        const off_type target = base + offset;
        if (target < 0 || target > off_type(m_bytes.size()))
            return pos_type(off_type(-1));
        setg(eback(), eback() + target, egptr());
        return pos_type(target);
    }
    pos_type seekpos(pos_type position, std::ios_base::openmode mode) override
    {
        return seekoff(off_type(position), std::ios_base::beg, mode);
    }
    // A bulk read that would end past the readable limit throws; std::istream turns that into
    // badbit, as a vanished device would.
    std::streamsize xsgetn(char *target, std::streamsize count) override
    {
        if (gptr() - eback() + count > m_readable)
            throw std::runtime_error("device gone");
        return std::streambuf::xsgetn(target, count);
    }

private:
    QByteArray m_bytes;
    qsizetype m_readable;
};

// The records a walk visits and how it ends.
struct WalkTrace
{
    QList<QByteArray> records;
    QString ending;
};

// Prefixes the message with its kind, so a FileFormatException and another exception with the same
// text still compare as different endings.
QString endingOf(const std::exception_ptr &failure)
{
    if (!failure)
        return QStringLiteral("end");
    try {
        std::rethrow_exception(failure);
    } catch (const FileFormatException &e) {
        return QStringLiteral("FileFormatException: ") + e.what();
    } catch (const std::exception &e) {
        return QStringLiteral("exception: ") + e.what();
    }
}

WalkTrace walkWithIterator(const LogFileReader &reader)
{
    WalkTrace trace;
    std::exception_ptr failure;
    try {
        for (auto it = reader.dataSection().begin(); it != reader.dataSection().end(); ++it) {
            const auto &bytes = it->bytes();
            trace.records << QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
            // Stops at twice the file size plus two records and reports this as its own ending, so
            // a looping walk fails the comparison instead of hanging.
            if (std::uint64_t(trace.records.size()) > 2 * reader.dataSection().fileSize() + 2) {
                trace.ending = QStringLiteral("the walk does not end");
                return trace;
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    trace.ending = endingOf(failure);
    return trace;
}

// The walk as the converter makes it: blocks read one after the other and walked on
// their own, the first failure in walk order ending it.
WalkTrace walkInBlocks(const LogFileReader &reader, std::uint64_t pagesPerBlock)
{
    WalkTrace trace;
    std::exception_ptr failure;
    const logfile::DataSection &section = reader.dataSection();
    // The shape is built once from the signal list and shared by every block.
    const logfile::RecordShape shape(*reader.signalList());
    try {
        for (const logfile::WalkBlock &block : logfile::planWalk(section, pagesPerBlock)) {
            logfile::BlockBytes bytes;
            logfile::readBlock(section, block, bytes);
            // Blocks are walked in plan order, each from its own bytes; the first throw, from
            // reading or walking, ends the whole walk.
            logfile::walkBlock(block, bytes, shape, section.fileSize(),
                               [&](std::span<const std::uint8_t> record, const auto &) {
                                   trace.records << QByteArray(reinterpret_cast<const char *>(record.data()),
                                                               qsizetype(record.size()));
                               });
        }
    } catch (...) {
        failure = std::current_exception();
    }
    trace.ending = endingOf(failure);
    return trace;
}

} // namespace

class tst_LogFileRobustness : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Numbers the output files so each conversion writes to a fresh path.
    int m_conversions = 0;

    // Empty when the walk in blocks of every size visits the records the iterator
    // visits and ends as it ends; readable cuts the stream short.
    static QString compareWalks(const QByteArray &bytes, qsizetype readable)
    {
        // A file the reader refuses at open has no walk to compare, so any failure here yields
        // nullopt.
        const auto open = [](std::istream &stream) -> std::optional<LogFileReader> {
            try {
                return LogFileReader(stream);
            } catch (...) {
                return std::nullopt;
            }
        };
        FailingStreamBuffer iteratorBuffer(bytes, readable);
        std::istream iteratorStream(&iteratorBuffer);
        const auto iteratorReader = open(iteratorStream);
        if (!iteratorReader)
            return {};
        const WalkTrace expected = walkWithIterator(*iteratorReader);
        // Both a single page and three pages per block must match the iterator, so block edges
        // fall at different places within the file.
        for (const std::uint64_t pagesPerBlock : {1, 3}) {
            FailingStreamBuffer blockBuffer(bytes, readable);
            std::istream blockStream(&blockBuffer);
            const auto blockReader = open(blockStream);
            const WalkTrace walked = walkInBlocks(*blockReader, pagesPerBlock);
            if (walked.records != expected.records || walked.ending != expected.ending)
                return QStringLiteral("in blocks of %1 pages: %2 records, \"%3\"; the iterator: %4 records, \"%5\"")
                    .arg(pagesPerBlock)
                    .arg(walked.records.size())
                    .arg(walked.ending)
                    .arg(expected.records.size())
                    .arg(expected.ending);
        }
        return {};
    }

    // Returns an empty text when the file ended in an accepted way.
    QString exercise(const QByteArray &bytes, bool convert)
    {
        // Whole, and with a device that goes away somewhere in the file.
        for (const qsizetype readable : {bytes.size(), bytes.size() * 2 / 3}) {
            if (const QString problem = compareWalks(bytes, readable); !problem.isEmpty())
                return problem;
        }
        try {
            std::istringstream stream(bytes.toStdString());
            const LogFileReader reader(stream);
            std::uint64_t steps = 0;
            for (auto it = reader.dataSection().begin(); it != reader.dataSection().end(); ++it) {
                for (const auto &entry : it->entries()) {
                    try {
                        // Scrambled types and sizes may not convert; these two failures are
                        // accepted for each entry, and the walk carries on.
                        LogConverter::sampleValues(entry);
                    } catch (const TypeConversionError &) {
                    } catch (const std::range_error &) {
                    }
                }
                // Bounds the steps by the file size, as in walkWithIterator, so an endless walk is
                // reported rather than hanging the test.
                if (++steps > 2 * std::uint64_t(bytes.size()) + 2)
                    return QStringLiteral("the walk does not end");
            }
            if (convert)
                return convertFile(bytes);
        } catch (const FileFormatException &) {
        } catch (const std::ios_base::failure &) {
        }
        return {};
    }

    QString convertFile(const QByteArray &bytes)
    {
        const QString output = m_dir.filePath(QStringLiteral("out%1.mat").arg(++m_conversions));
        bool converted = false;
        try {
            std::istringstream stream(bytes.toStdString());
            const LogFileReader reader(stream);
            LogConverter::convertToMat(output.toStdString(), reader, {});
            converted = true;
        } catch (const FileFormatException &) {
        } catch (const TypeConversionError &) {
        } catch (const std::range_error &) {
        }
        // A failed conversion must leave no file, and a successful one must leave exactly the
        // requested file.
        if (QFile::exists(output) != converted)
            return QStringLiteral("a conversion that ended with %1 left %2 file")
                .arg(converted ? "success" : "failure", converted ? "no" : "a");
        QFile::remove(output);
        return {};
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Scrambled types make the converter warn about every file.
        QLoggingCategory::setFilterRules(QStringLiteral("Logs.LogConverter.warning=false"));
    }

    void truncatedFiles()
    {
        for (const Seed &seed : seeds()) {
            const QByteArray &bytes = seed.built.bytes;
            // Every length up to 400 is tried, then steps of 61 (400, 461, 522, ...); one length
            // in 11 is also converted.
            for (qsizetype length = 0; length < bytes.size(); length += length < 400 ? 1 : 61) {
                const QString problem = exercise(bytes.left(length), length % 11 == 0);
                QVERIFY2(problem.isEmpty(),
                         qPrintable(QStringLiteral("%1 cut at %2: %3").arg(seed.name).arg(length).arg(problem)));
            }
        }
    }

    // Bytes changed anywhere; header fields changed with their checksums repaired, so
    // that the spoiled values get past the checks and reach the walk.
    void scrambledFiles()
    {
        QRandomGenerator random(20241112);
        const auto all = seeds();
        for (int round = 0; round < 3000; ++round) {
            const Seed &seed = all[std::size_t(round) % all.size()];
            const hlf::Built &built = seed.built;
            QByteArray bytes = built.bytes;
            // The format is chosen from the leading bytes, because the legacy and current layouts
            // differ in offsets and checksums.
            const bool legacy = bytes.startsWith("L33T");
            const auto dataHeader = qsizetype(built.dataSectionOffset);

            switch (random.bounded(4)) {
            case 0: // anywhere, checksums not repaired
                for (int n = random.bounded(1, 8); n > 0; --n)
                    bytes[random.bounded(bytes.size())] = char(random.bounded(256));
                break;
            case 1: // the data region, which has no checksum
                for (int n = random.bounded(1, 40); n > 0; --n)
                    bytes[random.bounded(qsizetype(built.dataStart), bytes.size())] = char(random.bounded(256));
                break;
            case 2: { // start and end anywhere near the file
                const auto limit = std::uint32_t(bytes.size() + 64);
                // Legacy offsets are stored relative to the data header, so half the time the base
                // is subtracted to land near the file once the reader adds it back; the uint32
                // subtraction may wrap.
                const std::uint32_t base = legacy ? std::uint32_t(built.dataSectionOffset) : 0;
                hlf::putU32(bytes, dataHeader, random.bounded(limit) - (random.bounded(2) ? base : 0));
                hlf::putU32(bytes, dataHeader + 4, random.bounded(limit) - (random.bounded(2) ? base : 0));
                hlf::putU32(bytes, dataHeader + 12, hlf::crc(bytes, dataHeader, 12));
                break;
            }
            case 3: { // the signal list, its checksum repaired in place
                const auto from = qsizetype(built.signalListOffset);
                // In the current format the four bytes before the data header hold a CRC, so they
                // are left out of the scrambled range; the legacy format has no such field.
                const auto to = dataHeader - (legacy ? 0 : 4);
                for (int n = random.bounded(1, 4); n > 0; --n)
                    bytes[random.bounded(from, to)] = char(random.bounded(256));
                if (!legacy)
                    hlf::putU32(bytes, to, hlf::crc(bytes, from, to - from));
                break;
            }
            }
            const QString problem = exercise(bytes, round % 40 == 0);
            QVERIFY2(problem.isEmpty(),
                     qPrintable(QStringLiteral("%1, round %2: %3").arg(seed.name).arg(round).arg(problem)));
        }
    }

    // Random contents behind a valid header that points into them.
    void randomFiles()
    {
        QRandomGenerator random(7);
        for (int round = 0; round < 1500; ++round) {
            // Random sizes from 20 bytes up, filled with random bytes.
            QByteArray bytes(random.bounded(20, 9000), '\0');
            for (char &byte : bytes)
                byte = char(random.bounded(256));
            const auto size = std::uint32_t(bytes.size());
            // Odd rounds get the legacy prefix and one random offset; even rounds get the current
            // magic, random offsets at 4, 8 and 12, and a repaired header CRC, so the reader
            // follows random offsets into random contents.
            if (round % 2) {
                bytes.replace(0, 4, "L33T");
                hlf::putU32(bytes, 4, random.bounded(size));
            } else {
                bytes[1] = 'F', bytes[2] = 'L', bytes[3] = 'H';
                for (int field = 4; field < 16; field += 4)
                    hlf::putU32(bytes, field, random.bounded(size));
                hlf::putU32(bytes, 16, hlf::crc(bytes, 0, 16));
            }
            const QString problem = exercise(bytes, round % 50 == 0);
            QVERIFY2(problem.isEmpty(), qPrintable(QStringLiteral("round %1: %2").arg(round).arg(problem)));
        }
    }
};

HALVORA_TEST_GUILESS_MAIN(tst_LogFileRobustness)
#include "tst_LogFileRobustness.moc"
