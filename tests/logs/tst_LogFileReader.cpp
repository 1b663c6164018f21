/*
 * Checks LogFileReader against log images that hlf::Fixture builds in memory and hands over
 * through an std::istream. Each test compares what the reader reports with what the builder says
 * it wrote: the header version, metadata, signal list, section offsets, record positions and bytes
 * consumed. Most tests come in pairs: a _data slot adds named rows and the slot of the same name
 * QFETCHes them. Corrupt files start from a good image and patch bytes. Some patches also
 * recompute a checksum with hlf::crc, so that the spoiled value gets past the CRC check and is
 * caught by a later check.
 */
#include "HlfFixture.h"
#include "LogFileReader.h"
#include "RegisteredTest.h"

#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

using hlf::Fixture;

namespace {

// Derives blockName and label from the name so that all three strings differ and each one's round
// trip is checked; dimensions keep hlf::Signal's default unless a caller sets them.
hlf::Signal signal(const char *name, std::uint16_t type, std::uint16_t sampleSize, std::uint16_t flags = 0)
{
    hlf::Signal s;
    s.name = name;
    s.blockName = std::string("model/") + name;
    s.label = std::string("label of ") + name;
    s.type = type;
    s.sampleSize = sampleSize;
    s.flags = flags;
    return s;
}

// Time (double), a uint16 counter and an int8 vector of 3.
Fixture threeSignals()
{
    Fixture f;
    // The keys are given out of order; opensValidFiles expects them back in byte order, with
    // uppercase keys before lowercase ones.
    f.metadata = {{"logCounter", "7"}, {"Date", "2024-11-12"}, {"Time", "11:45:45"}, {"serial", "SN-0042"}};
    // The first signal's flags of 0x10 are what readsSignalRecords expects isTimeSignal() to
    // report on; the sample sizes 8, 2 and 3 must match what recordSample produces for each index.
    f.signalRecords = {signal("time", 0, 8, 0x10), signal("counter", 5, 2), signal("vector", 2, 3)};
    f.signalRecords[2].dimensions = {3};
    return f;
}

// Samples depend on the record number so that every record's bytes differ; record 4, for example,
// gives the double 2.0, the uint16 4 and the int8 vector {4, -4, 3}.
QByteArray recordSample(int record, int signalIndex)
{
    switch (signalIndex) {
    case 0:
        return hlf::sample<double>({record * 0.5});
    case 1:
        return hlf::sample<std::uint16_t>({std::uint16_t(record)});
    default:
        return hlf::sample<std::int8_t>({std::int8_t(record), std::int8_t(-record), 3});
    }
}

// toStdString keeps the full size, so zero bytes inside the image survive into the stream.
std::string bytesOf(const QByteArray &bytes)
{
    return bytes.toStdString();
}

std::istringstream streamOf(const QByteArray &bytes)
{
    return std::istringstream(bytesOf(bytes));
}

// Fails reads with an error that is not an end of file after the first few bytes.
class FailingBuffer : public std::streambuf
{
public:
    // Only the first readable bytes are put in the get area; the buffer owns the copy because the
    // get pointers point into m_bytes.
    explicit FailingBuffer(QByteArray bytes, std::size_t readable)
        : m_bytes(std::move(bytes))
    {
        setg(m_bytes.data(), m_bytes.data(), m_bytes.data() + readable);
    }

protected:
    // Called once the readable bytes are used up; the throw replaces the end-of-file result, and
    // std::istream turns it into badbit, which the reader must tell apart from a short file.
    int_type underflow() override { throw std::runtime_error("device gone"); }

private:
    QByteArray m_bytes;
};

} // namespace

class tst_LogFileReader : public QObject
{
    Q_OBJECT

private slots:
    void opensValidFiles_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("version");
        QTest::addColumn<bool>("legacy");
        // A single "=" entry stands for metadata that is present but has no pairs, because an
        // empty list already means absent; opensValidFiles maps it back to an empty list.
        QTest::addColumn<QStringList>("metadata"); // key=value, sorted by key; empty list: absent
        QTest::addColumn<int>("signalCount");

        Fixture f = threeSignals();
        // The version byte is taken from both ends of the uint8 range and the middle, and the
        // reader must report it unchanged as an int.
        for (std::uint8_t version : {0, 1, 255}) {
            f.version = version;
            QTest::addRow("current, version byte %d", version)
                << f.build().bytes << int(version) << false
                << QStringList{"Date=2024-11-12", "Time=11:45:45", "logCounter=7", "serial=SN-0042"} << 3;
        }

        Fixture repeated = threeSignals();
        // "serial" appears twice, and only the later value may come back, with the key listed
        // once.
        repeated.metadata = {{"serial", "old"}, {"fileName", "log_7"}, {"serial", "new"}};
        QTest::newRow("a repeated key keeps the later value")
            << repeated.build().bytes << 1 << false << QStringList{"fileName=log_7", "serial=new"} << 3;

        Fixture empty;
        QTest::newRow("no metadata pairs and no signals") << empty.build().bytes << 1 << false << QStringList{"="} << 0;

        Fixture legacy = threeSignals();
        legacy.legacy = true;
        // A legacy file reports version 2 and no metadata at all, whatever version the fixture
        // holds.
        QTest::newRow("legacy") << legacy.build().bytes << 2 << true << QStringList{} << 3;
    }
    void opensValidFiles()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, version);
        QFETCH(bool, legacy);
        QFETCH(QStringList, metadata);
        QFETCH(int, signalCount);

        auto stream = streamOf(file);
        const LogFileReader reader(stream);
        QCOMPARE(reader.version(), version);
        QCOMPARE(reader.isLegacy(), legacy);
        // signalList() is dereferenced through ->, so it returns a pointer or pointer-like holder.
        QCOMPARE(int(reader.signalList()->size()), signalCount);
        if (metadata.isEmpty()) {
            QVERIFY(!reader.metadata().has_value());
        } else {
            QVERIFY(reader.metadata().has_value());
            QStringList pairs;
            for (const auto &[key, value] : *reader.metadata())
                pairs << QString::fromStdString(key + "=" + value);
            QCOMPARE(pairs, metadata == QStringList{"="} ? QStringList{} : metadata);
        }
    }

    void readsSignalRecords_data()
    {
        QTest::addColumn<bool>("legacy");
        QTest::newRow("current") << false;
        QTest::newRow("legacy") << true;
    }
    void readsSignalRecords()
    {
        QFETCH(bool, legacy);
        Fixture f = threeSignals();
        f.legacy = legacy;
        // Non-default times on one signal, three dimensions on another and an all-empty signal at
        // the end make every field's round trip visible, including empty strings and an empty
        // dimension list.
        f.signalRecords[1].startT = 1.5f;
        f.signalRecords[1].stopT = 100.25f;
        f.signalRecords[1].stepT = 0.001f;
        f.signalRecords[1].sampleTime = -0.5f;
        f.signalRecords[2].dimensions = {3, 2, 1};
        hlf::Signal bare = signal("", 8, 1);
        bare.blockName = bare.label = "";
        bare.dimensions = {};
        f.signalRecords.push_back(bare);
        const auto built = f.build();

        auto stream = streamOf(built.bytes);
        const LogFileReader reader(stream);
        const auto &list = *reader.signalList();
        QCOMPARE(list.size(), f.signalRecords.size());
        for (std::size_t i = 0; i < list.size(); ++i) {
            const auto &expected = f.signalRecords[i];
            QCOMPARE(list[i].name, expected.name);
            QCOMPARE(list[i].blockName, expected.blockName);
            QCOMPARE(list[i].label, expected.label);
            QCOMPARE(list[i].dataType, expected.type);
            QCOMPARE(list[i].flags, expected.flags);
            QCOMPARE(list[i].startT, expected.startT);
            QCOMPARE(list[i].stopT, expected.stopT);
            QCOMPARE(list[i].stepT, expected.stepT);
            QCOMPARE(list[i].sampleTime, expected.sampleTime);
            QCOMPARE(list[i].sampleSize, expected.sampleSize);
            QCOMPARE(list[i].dimensions, expected.dimensions);
            // index must equal the signal's position in the list, because entries later point back
            // to signals through it.
            QCOMPARE(list[i].index, int(i));
        }
        QVERIFY(list[0].isTimeSignal());
        // The reader's offsets must agree byte for byte with where the builder put each section,
        // in both formats.
        QCOMPARE(reader.signalListOffset(), built.signalListOffset);
        QCOMPARE(reader.dataSectionOffset(), built.dataSectionOffset);
        QCOMPARE(reader.dataSection().dataStart(), built.dataStart);
    }

    // Legacy data header offsets are stored relative to the data header, and the reader adds
    // dataSectionOffset in uint32 arithmetic; with a header at 100, a stored 0xFFFFFFF0 becomes
    // 0x54 after the wrap.
    void legacyOffsetsAreRelativeToTheDataHeader()
    {
        Fixture f = threeSignals();
        f.legacy = true;
        f.startOffset = 40;
        f.thirdOffset = 0xFFFFFFF0u;
        f.addFullRecords(3, recordSample);
        const auto built = f.build();

        auto stream = streamOf(built.bytes);
        const LogFileReader reader(stream);
        const auto &section = reader.dataSection();
        QCOMPARE(section.startOffset(), built.start);
        QCOMPARE(section.endOffset(), built.end);
        QCOMPARE(section.thirdOffset(), std::uint32_t(0xFFFFFFF0u + built.dataSectionOffset));
        int records = 0;
        for (auto it = section.begin(); it != section.end(); ++it, ++records)
            QCOMPARE(it->entries().size(), std::size_t(3));
        // Three full records must come out, each with an entry for all three signals.
        QCOMPARE(records, 3);
    }

    void refusesCorruptFiles_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("unknownMagic");

        Fixture f = threeSignals();
        f.addFullRecords(4, recordSample);
        const auto good = f.build();
        // Each row starts from a copy of the good image, so the mutations never add up.
        const auto spoil = [&](const std::function<void(QByteArray &)> &change) {
            QByteArray bytes = good.bytes;
            change(bytes);
            return bytes;
        };
        // Rewrites the header CRC over bytes 0 to 15 into bytes 16 to 19, so that a changed header
        // field is caught by a later check instead.
        const auto fixHeaderCrc = [](QByteArray &b) { hlf::putU32(b, 16, hlf::crc(b, 0, 16)); };
        // Writes start at +0 and end at +4 and then the CRC of the first 12 header bytes at +12,
        // leaving the field at +8 untouched.
        const auto setDataHeader = [&](QByteArray &b, std::uint32_t start, std::uint32_t end) {
            const auto at = qsizetype(good.dataSectionOffset);
            hlf::putU32(b, at, start);
            hlf::putU32(b, at + 4, end);
            hlf::putU32(b, at + 12, hlf::crc(b, at, 12));
        };

        // The magic sits in bytes 1 to 3, so changing byte 1 yields UnknownMagic rather than a CRC
        // error.
        QTest::newRow("foreign magic") << spoil([](QByteArray &b) { b[1] = 'X'; }) << "Unknown log file format" << true;
        QTest::newRow("a text file") << QByteArray("hello, world\n") << "Unknown log file format" << true;
        // With fewer bytes than the magic needs, the reader reports a short file rather than a
        // foreign format.
        QTest::newRow("empty file") << QByteArray() << "Unexpected end of file" << false;
        QTest::newRow("three bytes") << good.bytes.left(3) << "Unexpected end of file" << false;
        QTest::newRow("cut inside the header") << good.bytes.left(12) << "Unexpected end of file" << false;
        // Byte 0 is the version; a change without a CRC repair must fail the header checksum.
        QTest::newRow("version byte changed")
            << spoil([](QByteArray &b) { b[0] = char(b[0] ^ 0x40); }) << "Fileheader CRC mismatch" << false;
        QTest::newRow("data offset changed")
            << spoil([](QByteArray &b) { b[5] = char(b[5] + 1); }) << "Fileheader CRC mismatch" << false;
        QTest::newRow("header checksum changed")
            << spoil([](QByteArray &b) { b[19] = char(b[19] ^ 1); }) << "Fileheader CRC mismatch" << false;
        // Five bytes before the signal list lies inside the metadata, so the metadata checksum
        // must catch the change.
        QTest::newRow("metadata value byte changed")
            << spoil([&](QByteArray &b) { b[qsizetype(good.signalListOffset) - 5] = 'X'; }) << "Metadata CRC error"
            << false;
        // A byte inside the first signal's name also yields the metadata message, so one checksum
        // covers the signal list as well.
        QTest::newRow("signal name byte changed")
            << spoil([&](QByteArray &b) { b[qsizetype(good.signalListOffset) + 2 + 23 + 2 + 2] = 'X'; })
            << "Metadata CRC error" << false;
        QTest::newRow("data header start changed") << spoil([&](QByteArray &b) {
            b[qsizetype(good.dataSectionOffset)] = char(b[qsizetype(good.dataSectionOffset)] + 1);
        }) << "Data header CRC failed" << false;
        QTest::newRow("cut inside the metadata")
            << good.bytes.left(qsizetype(good.metadataOffset) + 9) << "Unexpected end of file" << false;
        QTest::newRow("cut inside the signal list")
            << good.bytes.left(qsizetype(good.signalListOffset) + 30) << "Unexpected end of file" << false;
        QTest::newRow("cut inside the data header")
            << good.bytes.left(qsizetype(good.dataStart) - 3) << "Unexpected end of file" << false;
        // With the header CRC repaired, the reader follows the bad offset and must run into the
        // end of the stream rather than read past it.
        QTest::newRow("signal list offset past the end") << spoil([&](QByteArray &b) {
            hlf::putU32(b, 8, std::uint32_t(b.size() + 100));
            fixHeaderCrc(b);
        }) << "Unexpected end of file" << false;
        QTest::newRow("metadata offset past the end") << spoil([&](QByteArray &b) {
            hlf::putU32(b, 12, 0xFFFFFFF0u);
            fixHeaderCrc(b);
        }) << "Unexpected end of file" << false;
        // The constructor itself must notice that the file does not reach the data header's end,
        // before any walk starts.
        QTest::newRow("data region cut short")
            << good.bytes.left(qsizetype(good.end) - 5) << "Unexpected end of file" << false;
        QTest::newRow("start past the end of the file")
            << spoil([&](QByteArray &b) { setDataHeader(b, std::uint32_t(b.size() + 1), std::uint32_t(good.end)); })
            << "Unexpected end of file" << false;
        // A start of 4 points into the file header; valid offsets begin at dataStart, and the next
        // row puts end one byte below it.
        QTest::newRow("start inside the headers")
            << spoil([&](QByteArray &b) { setDataHeader(b, 4, std::uint32_t(good.end)); })
            << "Data section offsets out of range" << false;
        QTest::newRow("end inside the headers") << spoil([&](QByteArray &b) {
            setDataHeader(b, std::uint32_t(good.start), std::uint32_t(good.dataStart - 1));
        }) << "Data section offsets out of range"
                                                << false;

        Fixture legacy = threeSignals();
        legacy.legacy = true;
        const auto legacyBuilt = legacy.build();
        QTest::newRow("legacy cut inside the signal list")
            << legacyBuilt.bytes.left(40) << "Unexpected end of file" << false;
        // The legacy header is kept up to inside the first signal, followed by 100 name bytes with
        // no zero; the reader must stop at end of file instead of scanning on.
        QByteArray unterminated = legacyBuilt.bytes.left(8 + 4 + 2 + 23 + 2);
        unterminated.append(QByteArray(100, 'n'));
        QTest::newRow("legacy name without its zero byte") << unterminated << "Unexpected end of file" << false;
    }
    void refusesCorruptFiles()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, message);
        QFETCH(bool, unknownMagic);
        auto stream = streamOf(file);
        // The catch clauses are tried in order, so UnknownMagic is tested before the general
        // FileFormatException.
        try {
            LogFileReader reader(stream);
            QFAIL("the file was accepted");
        } catch (const UnknownMagic &e) {
            QVERIFY(unknownMagic);
            QCOMPARE(QString::fromStdString(e.what()), message);
        } catch (const FileFormatException &e) {
            QVERIFY(!unknownMagic);
            QCOMPARE(QString::fromStdString(e.what()), message);
        }
    }

    void streamFailureIsNotAnEndOfFile()
    {
        Fixture f = threeSignals();
        // After 30 bytes, inside the header area, the buffer throws; the reader must report a read
        // error, not an unexpected end of file.
        FailingBuffer buffer(f.build().bytes, 30);
        std::istream stream(&buffer);
        try {
            LogFileReader reader(stream);
            QFAIL("the file was accepted");
        } catch (const FileFormatException &e) {
            QCOMPARE(QString::fromStdString(e.what()), QStringLiteral("Error while reading file"));
        }
    }

    // Every record comes out once, in order, with its signals and samples, and the
    // walk counts the bytes it consumed as the generator laid them out.
    void walksTheRecords_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<std::vector<hlf::Record>>("records");
        QTest::addColumn<std::vector<std::uint64_t>>("consumedBefore");
        QTest::addColumn<std::uint64_t>("totalBytes");

        // For a wrapped region, total is the run from start to the end of the file plus the run
        // from dataStart to end: with a file of 20000, a dataStart of 200, a start of 15000 and an
        // end of 3000, 19800 - 12000 gives 7800, which is 5000 + 2800.
        const auto add = [](const char *name, const Fixture &f) {
            const auto built = f.build();
            const std::uint64_t fileSize = std::uint64_t(built.bytes.size());
            const std::uint64_t total = built.end >= built.start
                                            ? built.end - built.start
                                            : (fileSize - built.dataStart) - (built.start - built.end);
            QTest::newRow(name) << built.bytes << f.records << built.consumedBefore << total;
        };

        Fixture none = threeSignals();
        // Nothing is added, so start equals end and totalBytes must be 0.
        none.startOffset = 100;
        add("start equals end: no record", none);

        Fixture linear = threeSignals();
        linear.addFullRecords(50, recordSample);
        add("records in one run", linear);

        Fixture pages = threeSignals();
        pages.addFullRecords(400, recordSample); // 7400 bytes: records skip to the next page
        add("records over several pages", pages);

        Fixture exact = threeSignals();
        exact.signalRecords = {signal("time", 0, 8, 0x10), signal("pad", 3, 7)}; // records of 16 bytes
        exact.startOffset = 4096 - exact.build().dataStart % 4096;               // first record on a boundary
        // The second signal gets 7 bytes all set to the record number, which fills the 16-byte
        // record.
        exact.addFullRecords(600, [](int r, int s) {
            return s == 0 ? hlf::sample<double>({double(r)}) : QByteArray(7, char(r));
        });
        add("records ending exactly on page boundaries", exact);

        Fixture filler = threeSignals();
        filler.addFullRecords(30, recordSample);
        // bytesConsumedBefore of the following records must count the skipped filler too.
        filler.records[12].fillerBefore = true;
        filler.records[20].fillerBefore = true;
        add("filler pages in the middle", filler);

        Fixture wrapped = threeSignals();
        // The start sits in the third page, so the 300 records run past the short last page and
        // continue at dataStart.
        wrapped.regionSize = 3 * 4096 + 1000; // the last page is short
        wrapped.startOffset = 2 * 4096 + 500;
        wrapped.addFullRecords(300, recordSample);
        add("wrapped around the end of the file", wrapped);

        Fixture onFiller = threeSignals(); // as a writer leaves it that wrapped at a page end
        // The start lies 10 bytes before a page boundary, and the first record is preceded by
        // filler, so the walk must skip to the boundary before it reads anything.
        onFiller.startOffset = 4096 - onFiller.build().dataStart % 4096 - 10;
        onFiller.addFullRecords(3, recordSample);
        onFiller.records[0].fillerBefore = true;
        add("start on filler before a page boundary", onFiller);

        Fixture partial = threeSignals();
        partial.addFullRecords(20, recordSample);
        // Every third record loses one signal: record 0 loses signal 2, record 3 loses the time
        // signal, record 6 loses signal 2 again; record 5 then loses every sample, so its entries
        // are empty.
        for (int r = 0; r < 20; r += 3)
            partial.records[std::size_t(r)].samples.erase(r % 2 ? 0 : 2);
        partial.records[5].samples.clear();
        add("signals missing from some records", partial);

        Fixture stray = threeSignals();
        stray.addFullRecords(5, recordSample);
        // Bitmap bits set above the last signal must be ignored rather than read as signals.
        for (auto &record : stray.records)
            record.strayBits = true;
        add("bitmap bits above the last signal", stray);

        Fixture legacy = threeSignals();
        legacy.legacy = true;
        // A legacy region of two pages that wraps checks that the relative offsets still give the
        // right walk.
        legacy.regionSize = 2 * 4096;
        legacy.startOffset = 4096 + 300;
        legacy.addFullRecords(250, recordSample);
        add("legacy, wrapped", legacy);
    }
    void walksTheRecords()
    {
        QFETCH(QByteArray, file);
        QFETCH(std::vector<hlf::Record>, records);
        QFETCH(std::vector<std::uint64_t>, consumedBefore);
        QFETCH(std::uint64_t, totalBytes);

        auto stream = streamOf(file);
        const LogFileReader reader(stream);
        QCOMPARE(reader.dataSection().totalBytes(), totalBytes);
        std::size_t index = 0;
        // The index guard stops a walk that goes on too long before records[index] could be read
        // out of range.
        for (auto it = reader.dataSection().begin(); it != reader.dataSection().end(); ++it, ++index) {
            QVERIFY2(index < records.size(), "the walk went on past the last record");
            const auto &record = *it;
            const auto &expected = records[index];
            QCOMPARE(record.bytesConsumedBefore(), consumedBefore[index]);
            QCOMPARE(record.entries().size(), expected.samples.size());
            int timeEntry = -1;
            std::size_t e = 0;
            // Entries must appear in the order expected.samples yields them, one per sample
            // present.
            for (const auto &[signalIndex, sample] : expected.samples) {
                const auto &entry = record.entries()[e];
                QCOMPARE(entry.signal->index, signalIndex);
                const auto bytes = entry.sample();
                QCOMPARE(QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size())), sample);
                if (signalIndex == 0)
                    timeEntry = int(e);
                ++e;
            }
            // timeEntryIndex is -1 when the record has no time sample, as in records 3 and 5 of
            // the partial fixture.
            QCOMPARE(record.timeEntryIndex(), timeEntry);
        }
        QCOMPARE(index, records.size());
    }

    // Records and offsets that the format forbids are reported, never read.
    void reportsMalformedRecords_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("goodRecords");
        QTest::addColumn<QString>("message");

        Fixture f;
        // Every record has its 3000-byte signal erased, so the records hold only the time sample
        // and end 100 bytes before a page boundary.
        f.signalRecords = {signal("time", 0, 8, 0x10), signal("big", 3, 3000)};
        f.startOffset = 4096 - f.build().dataStart % 4096 - 100; // the records end a page
        f.addFullRecords(6, [](int r, int s) { return s == 0 ? hlf::sample<double>({double(r)}) : QByteArray(); });
        for (auto &record : f.records)
            record.samples.erase(1);
        const auto built = f.build();

        QByteArray overrun = built.bytes; // the third record claims 3000 bytes that run past its page
        const auto third = qsizetype(built.recordPositions[2]);
        // The QVERIFY confirms that the third record, claimed at 3009 bytes from its position,
        // crosses the 4096-byte page; the two records before it must still come out.
        QVERIFY(third % 4096 + 3009 > 4096);
        overrun[third] = char(overrun[third] | 0x04);
        QTest::newRow("record runs past its page") << overrun << 2 << "Malformed record";

        // Dropping 4 bytes and rewriting end to the new size, with the data header CRC repaired,
        // lets the file open, so the short last record is only found by the walk, after five good
        // records.
        QByteArray cut = built.bytes.left(qsizetype(built.end) - 4); // the last record loses its end
        const auto header = qsizetype(built.dataSectionOffset);
        hlf::putU32(cut, header + 4, std::uint32_t(cut.size()));
        hlf::putU32(cut, header + 12, hlf::crc(cut, header, 12));
        QTest::newRow("record runs past the end of the file") << cut << 5 << "Unexpected end of file";
    }
    void reportsMalformedRecords()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, goodRecords);
        QFETCH(QString, message);

        auto stream = streamOf(file);
        const LogFileReader reader(stream);
        int records = 0;
        try {
            for (auto it = reader.dataSection().begin(); it != reader.dataSection().end(); ++it)
                (void)*it, ++records;
            QFAIL("the walk ended without a complaint");
        } catch (const FileFormatException &e) {
            QCOMPARE(QString::fromStdString(e.what()), message);
        }
        QCOMPARE(records, goodRecords);
    }

    // Filler behind the wrap that skips past the end of the file again ends the walk
    // instead of sending it round the data region for ever.
    void fillerBehindTheWrapEndsTheWalk()
    {
        Fixture f = threeSignals();
        f.regionSize = 3000; // one short page: every skip to a boundary leaves the file
        f.startOffset = 2000;
        f.addFullRecords(100, recordSample);
        auto built = f.build();
        // The builder must have wrapped, with end below start, or there is no filler behind the
        // wrap to test.
        QVERIFY(built.end < built.start);
        std::size_t afterWrap = 0;
        // Records before the wrap sit past dataStart; the first index whose position is not past
        // it is the first record after the wrap.
        while (built.recordPositions[afterWrap] > built.dataStart)
            ++afterWrap;
        const auto filler = qsizetype(built.recordPositions[afterWrap + 2]);
        // Setting bit 0 on the third record after the wrap turns it into filler, and in this
        // region that skip leaves the file again.
        built.bytes[filler] = char(built.bytes[filler] | 0x01);

        auto stream = streamOf(built.bytes);
        const LogFileReader reader(stream);
        std::size_t records = 0;
        for (auto it = reader.dataSection().begin(); it != reader.dataSection().end(); ++it) {
            QVERIFY2(records < f.records.size(), "the walk went round again");
            ++records;
        }
        // The walk yields every record before the wrap plus the two after it, and then ends.
        QCOMPARE(records, afterWrap + 2);
    }

    // Pages are read as the walk reaches them: a file that shrinks under the walk
    // raises the stream's own failure.
    void fileShrinkingDuringTheWalk()
    {
        QTemporaryDir dir;
        const auto path = dir.filePath("shrinking.hlf").toStdString();
        Fixture f = threeSignals();
        f.addFullRecords(2000, recordSample);
        const auto built = f.build();
        // The temporary ofstream is flushed and closed at the end of this statement, before the
        // file is opened for reading.
        std::ofstream(path, std::ios::binary).write(built.bytes.constData(), built.bytes.size());

        std::ifstream stream(path, std::ios::binary);
        const LogFileReader reader(stream);
        // The headers are already read; truncating to 5000 data bytes leaves some pages whole, so
        // the walk yields records first and then fails on a page that is gone.
        std::filesystem::resize_file(path, built.dataStart + 5000);
        int records = 0;
        QVERIFY_THROWS_EXCEPTION(std::ios_base::failure, {
            for (auto it = reader.dataSection().begin(); it != reader.dataSection().end(); ++it)
                ++records;
        });
        QVERIFY(records > 0);
    }
};

HALVORA_TEST_APPLESS_MAIN(tst_LogFileReader)
#include "tst_LogFileReader.moc"
