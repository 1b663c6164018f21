/*
 * Tests the conversion of logs into MAT-files. Most tests build a log with hlf::Fixture, write it
 * into the temporary folder, convert it with LogConverter::convertToMat through a LogFileReader,
 * and read the result back with matdump or matio to check classes, dimensions, bytes and names.
 * Other tests check the outcome when a conversion fails: the exception and its message, no
 * leftover "*.part" file, and older files left untouched. Further tests cover name clashes and
 * MatVariableNames, permissions, threads, progress reports and readSampleAsDouble on its own. The
 * counter m_files pairs each written log with its default output name, so the helpers depend on
 * the order of their steps.
 */
#include "FileFormatException.h"
#include "FileWriteError.h"
#include "HlfFixture.h"
#include "LogConverter.h"
#include "LogFileReader.h"
#include "MatDump.h"
#include "MatVariableNames.h"
#include "OutputPathClaim.h"
#include "RegisteredTest.h"

#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <thread>

#include <matio.h>
#include <sys/stat.h>
#include <unistd.h>

using hlf::Fixture;
using Dimensions = std::vector<std::uint16_t>;

namespace {

// Builds a signal with block name "model/" plus the name and label "<name> label", so tests can
// check both in the MAT-file. The defaults give a scalar (dimensions {1}) with no flags.
hlf::Signal signal(const std::string &name, std::uint16_t type, std::uint16_t sampleSize, Dimensions dimensions = {1},
                   std::uint16_t flags = 0)
{
    hlf::Signal s;
    s.name = name;
    s.blockName = "model/" + name;
    s.label = name + " label";
    s.type = type;
    s.sampleSize = sampleSize;
    s.dimensions = std::move(dimensions);
    s.flags = flags;
    return s;
}

// A scalar double of 8 bytes carrying flag 0x10. That is the flag signalsTooShortAreLeftOut_data
// tests to tell time signals from the others.
hlf::Signal timeSignal()
{
    return signal("time", 0, 8, {1}, 0x10);
}

// Record times start at 1.0 and step by 0.25: record 0 gives 1.0, record 4 gives 2.0. Multiples of
// 0.25 are exact in binary, so byte-for-byte comparisons of "t" are exact.
double recordTime(int record)
{
    return 0.25 * record + 1.0;
}

// Packs the values 8 bytes each in host byte order, the same way the fixtures' memcpy writes
// samples. Expected bytes therefore match what the converter reads from the log.
QByteArray doubles(std::initializer_list<double> values)
{
    QByteArray bytes;
    for (double value : values)
        bytes.append(reinterpret_cast<const char *>(&value), 8);
    return bytes;
}

// The same packing for a vector. It serves lists built in a loop or holding NaN, where the bytes
// are compared rather than the numbers, because NaN never compares equal.
QByteArray doublesOf(const std::vector<double> &values)
{
    return QByteArray(reinterpret_cast<const char *>(values.data()), qsizetype(values.size() * 8));
}

// One call of the progress callback, recorded so reportsProgressByStage can check the order of
// stages and the fractions within each stage.
struct Progress
{
    ConversionStage stage;
    float fraction;
};

} // namespace

// All files live in m_dir, which is removed when the test object is destroyed.
class tst_LogConverter : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Incremented by writeLog and convertBytes. Log N and output N share the number, and convert
    // forms its default output name from the value writeLog has just set.
    int m_files = 0;

    // The ofstream is a temporary, so it is flushed and closed at the end of the statement, before
    // convert opens the same path for reading.
    QString writeLog(const Fixture &fixture)
    {
        const QString path = m_dir.filePath(QStringLiteral("log%1.hlf").arg(++m_files));
        const QByteArray bytes = fixture.build().bytes;
        std::ofstream(path.toStdString(), std::ios::binary).write(bytes.constData(), bytes.size());
        return path;
    }

    // Converts the fixture into a new file of the temporary folder and returns its path.
    QString convert(const Fixture &fixture, ConversionProgress progress = {}, QString output = {},
                    LogConverter::ConversionResult *result = nullptr)
    {
        // writeLog must run before the default output name is formed at the next step, because it
        // increments m_files and that name uses it.
        std::ifstream stream(writeLog(fixture).toStdString(), std::ios::binary);
        // The stream lives until this function returns, so it stays open for the whole conversion.
        const LogFileReader reader(stream);
        if (output.isEmpty())
            output = m_dir.filePath(QStringLiteral("out%1.mat").arg(m_files));
        // Exceptions from the conversion pass straight to the calling test. The returned path is
        // the one requested, not necessarily where the file ended up: aFileThereIsKept reads the
        // numbered name itself.
        const auto converted = LogConverter::convertToMat(output.toStdString(), reader, std::move(progress));
        if (result)
            *result = converted;
        return output;
    }

    // Like convert, but for log bytes built or patched by the caller, such as the data rows that
    // return build().bytes.
    QString convertBytes(const QByteArray &log, LogConverter::ConversionResult *result = nullptr)
    {
        const QString path = m_dir.filePath(QStringLiteral("log%1.hlf").arg(++m_files));
        std::ofstream(path.toStdString(), std::ios::binary).write(log.constData(), log.size());
        std::ifstream stream(path.toStdString(), std::ios::binary);
        const LogFileReader reader(stream);
        const QString output = m_dir.filePath(QStringLiteral("out%1.mat").arg(m_files));
        const auto converted = LogConverter::convertToMat(output.toStdString(), reader, {});
        if (result)
            *result = converted;
        return output;
    }

    // The converted file read with matio and written again by matio alone, as the
    // converter wrote its files before it stored arrays itself.
    QString rewrittenByMatio(const QString &converted)
    {
        // The reference file sits next to the converted one, with ".matio.mat" appended.
        const QString reference = converted + QStringLiteral(".matio.mat");
        mat_t *source = Mat_Open(QFile::encodeName(converted).constData(), MAT_ACC_RDONLY);
        // MAT_FT_MAT73 makes matio write the HDF5-based version 7.3 format, so matdump::layout can
        // compare both files dataset by dataset.
        mat_t *target = Mat_CreateVer(QFile::encodeName(reference).constData(), nullptr, MAT_FT_MAT73);
        // The guard closes whichever file opened, on every return path. Either pointer may be null
        // here.
        const auto close = qScopeGuard([&] {
            if (source)
                Mat_Close(source);
            if (target)
                Mat_Close(target);
        });
        // An empty path reports failure. storesTheArraysAsMatioDoes checks for it before comparing
        // layouts.
        if (!source || !target)
            return {};
        while (matvar_t *variable = Mat_VarReadNext(source)) {
            const auto free = qScopeGuard([variable] { Mat_VarFree(variable); });
            // "metadata" is rewritten without compression and every other variable with zlib, so
            // the layout comparison expects exactly that split from the converter.
            const bool metadata = std::strcmp(variable->name, "metadata") == 0;
            if (Mat_VarWrite(target, variable, metadata ? MAT_COMPRESSION_NONE : MAT_COMPRESSION_ZLIB)
                != MATIO_E_NO_ERROR)
                return {};
        }
        return reference;
    }

    // Only regular files directly in m_dir that match "*.part" are listed. Failure tests expect
    // none, meaning no temporary output remains.
    QStringList leftovers() const { return QDir(m_dir.path()).entryList({QStringLiteral("*.part")}, QDir::Files); }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // Every data type survives the trip through matio and h5py bit for bit, with time
    // as the first dimension and the elements of a sample with the first dimension
    // fastest.
    void roundTripsEveryDataType_data()
    {
        // Each row gives the log's type code, the sample size in bytes, the dimensions of one
        // sample, the size of one stored element, the expected MATLAB class, the expected numpy
        // dtype string and the signal's flags.
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("sampleSize");
        QTest::addColumn<Dimensions>("dimensions");
        QTest::addColumn<int>("elementSize");
        QTest::addColumn<QString>("matlabClass");
        QTest::addColumn<QString>("dtype");
        QTest::addColumn<int>("flags");

        QTest::newRow("double") << 0 << 8 << Dimensions{1} << 8 << "double"
                                << "<f8" << 0;
        QTest::newRow("single") << 1 << 4 << Dimensions{1} << 4 << "single"
                                << "<f4" << 0;
        QTest::newRow("int8") << 2 << 1 << Dimensions{1} << 1 << "int8"
                              << "|i1" << 0;
        QTest::newRow("uint8") << 3 << 1 << Dimensions{1} << 1 << "uint8"
                               << "|u1" << 0;
        QTest::newRow("int16") << 4 << 2 << Dimensions{1} << 2 << "int16"
                               << "<i2" << 0;
        QTest::newRow("uint16") << 5 << 2 << Dimensions{1} << 2 << "uint16"
                                << "<u2" << 0;
        QTest::newRow("int32") << 6 << 4 << Dimensions{1} << 4 << "int32"
                               << "<i4" << 0;
        QTest::newRow("uint32") << 7 << 4 << Dimensions{1} << 4 << "uint32"
                                << "<u4" << 0;
        // Type 8 is expected to come out as class uint8, not logical, with one byte per element.
        QTest::newRow("boolean as uint8, not logical") << 8 << 1 << Dimensions{1} << 1 << "uint8"
                                                       << "|u1" << 0;
        QTest::newRow("double vector of 3") << 0 << 24 << Dimensions{3} << 8 << "double"
                                            << "<f8" << 0;
        QTest::newRow("int16 matrix 2 x 3") << 4 << 12 << Dimensions{2, 3} << 2 << "int16"
                                            << "<i2" << 0;
        QTest::newRow("uint32 2 x 2 x 2") << 7 << 32 << Dimensions{2, 2, 2} << 4 << "uint32"
                                          << "<u4" << 0;
        // With no dimensions the product of dimensions is 1, so one element per record is expected
        // and the data is just {10}.
        QTest::newRow("uint8 without dimensions") << 3 << 1 << Dimensions{} << 1 << "uint8"
                                                  << "|u1" << 0;
        // A 6-byte sample with a 4-byte element: only the first 4 bytes of each sample are
        // expected, and the 2 bytes behind them are dropped.
        QTest::newRow("single with padding behind the element") << 1 << 6 << Dimensions{1} << 4 << "single"
                                                                << "<f4" << 0;
        // A row named complex: 16 bytes over dimensions {2} of 4-byte singles. Only 2 elements,
        // the first 8 bytes of each sample, are expected in the data.
        QTest::newRow("complex single vector: the first half") << 1 << 16 << Dimensions{2} << 4 << "single"
                                                               << "<f4" << 0x2;
    }
    void roundTripsEveryDataType()
    {
        QFETCH(int, type);
        QFETCH(int, sampleSize);
        QFETCH(Dimensions, dimensions);
        QFETCH(int, elementSize);
        QFETCH(QString, matlabClass);
        QFETCH(QString, dtype);
        QFETCH(int, flags);

        constexpr int kRecords = 10;
        Fixture f;
        f.signalRecords = {timeSignal(), signal("values", std::uint16_t(type), std::uint16_t(sampleSize), dimensions,
                                                std::uint16_t(flags))};
        // The seed depends on type and size, so each row gets different but reproducible random
        // sample bytes.
        QRandomGenerator random(std::uint32_t(type * 100 + sampleSize));
        std::vector<QByteArray> samples;
        for (int r = 0; r < kRecords; ++r) {
            QByteArray bytes(sampleSize, '\0');
            for (char &byte : bytes)
                byte = char(random.bounded(256));
            samples.push_back(bytes);
        }
        // Every record gets a sample of each signal: the record time for signal 0 and the prepared
        // random bytes for signal 1.
        f.addFullRecords(kRecords,
                         [&](int r, int s) { return s == 0 ? doubles({recordTime(r)}) : samples[std::size_t(r)]; });

        const auto mat = matdump::read(convert(f));
        const auto data = matdump::member(mat.value("values").toObject(), "data");
        QCOMPARE(data.value("class").toString(), matlabClass);
        QCOMPARE(data.value("dtype").toString(), dtype);
        // Records form the first dimension, followed by the sample's dimensions. The 2 x 3 row
        // expects {10, 2, 3}, and an empty dimension list expects {10}.
        QList<qint64> expectedDims{kRecords};
        for (auto d : dimensions)
            expectedDims << d;
        QCOMPARE(matdump::dims(data), expectedDims);

        // The number of elements per sample, for example 2 * 2 * 2 = 8 for the uint32 cube.
        std::size_t elements = 1;
        for (auto d : dimensions)
            elements *= d;
        QByteArray expected;
        // The expected bytes run element by element, with all ten records of element 0 first, then
        // those of element 1. The record index therefore varies fastest, matching the MAT-file's
        // column-major order.
        for (std::size_t element = 0; element < elements; ++element)
            for (int t = 0; t < kRecords; ++t)
                expected += samples[std::size_t(t)].mid(qsizetype(element) * elementSize, elementSize);
        QCOMPARE(matdump::bytes(data).toHex(), expected.toHex());

        // Each signal's struct also holds "t", one double per record in which the signal was
        // present.
        const auto time = matdump::member(mat.value("values").toObject(), "t");
        QCOMPARE(time.value("class").toString(), QStringLiteral("double"));
        QCOMPARE(matdump::dims(time), QList<qint64>{kRecords});
        std::vector<double> times;
        for (int r = 0; r < kRecords; ++r)
            times.push_back(recordTime(r));
        QCOMPARE(matdump::bytes(time), doublesOf(times));
        // The data is expected to be gzip-compressed at level 9.
        QCOMPARE(data.value("compressed").toString(), QStringLiteral("gzip"));
        QCOMPARE(data.value("level").toInt(), 9);
    }

    // Compression runs through the program's own deflate filter: a signal of many
    // chunks, partly noise, partly repeating, comes back bit for bit through h5py
    // (zlib) and through the filter itself, which also serves reading in this process.
    void largeSignalReadsBackEverywhere()
    {
        // 100000 int32 values make 400000 bytes, enough to spread over many chunks of the dataset.
        constexpr int kRecords = 100000;
        Fixture f;
        f.signalRecords = {timeSignal(), signal("values", 6, 4)};
        QRandomGenerator random(7);
        QByteArray values;
        values.reserve(kRecords * 4);
        for (int r = 0; r < kRecords; ++r) {
            // The first half is random and barely compresses. The second half repeats each value
            // for 1000 records (r / 1000), so it compresses well, and both paths of the filter are
            // exercised.
            const std::int32_t value = r < kRecords / 2 ? std::int32_t(random.generate()) : r / 1000;
            values.append(reinterpret_cast<const char *>(&value), 4);
        }
        f.addFullRecords(kRecords, [&](int r, int s) { return s == 0 ? doubles({double(r)}) : values.mid(r * 4, 4); });
        const QString output = convert(f);

        const auto data = matdump::member(matdump::read(output).value("values").toObject(), "data");
        QCOMPARE(data.value("compressed").toString(), QStringLiteral("gzip"));
        QVERIFY(matdump::bytes(data) == values);

        // The same file read in this process through matio. In the 1x1 struct, index 0 selects its
        // only element.
        mat_t *mat = Mat_Open(QFile::encodeName(output).constData(), MAT_ACC_RDONLY);
        QVERIFY(mat);
        const auto close = qScopeGuard([mat] { Mat_Close(mat); });
        matvar_t *structure = Mat_VarRead(mat, "values");
        QVERIFY(structure);
        const auto free = qScopeGuard([structure] { Mat_VarFree(structure); });
        const matvar_t *read = Mat_VarGetStructFieldByName(structure, "data", 0);
        QVERIFY(read && read->data);
        // nbytes must match exactly: 100000 records * 4 bytes = 400000.
        QCOMPARE(read->nbytes, size_t(values.size()));
        QVERIFY(QByteArray::fromRawData(static_cast<const char *>(read->data), values.size()) == values);
    }

    void writesDescriptionAndMetadata()
    {
        Fixture f;
        // "serial" appears twice and the later "SN-0042" is expected to win. "a b" must become the
        // field "a_b", and "unit" carries a UTF-8 degree sign.
        f.metadata = {{"serial", "SN-1"},
                      {"unit", "Temp \xC2\xB0"
                               "C"},
                      {"logCounter", "12"},
                      {"serial", "SN-0042"},
                      {"a b", "spaced key"}};
        hlf::Signal described = signal("speed", 0, 8);
        // A block name with a UTF-8 "ü" and an empty label, to check that text fields keep
        // non-ASCII characters and that an empty string stays empty.
        described.blockName = "model/Sub system/\xC3\xBC"
                              "ber";
        described.label = "";
        described.startT = 0.1f;
        // An extreme, a negative and a fractional value, each stored as a float in the log and
        // expected back as the double of that float.
        described.stopT = 1e30f;
        described.stepT = -2.5f;
        described.sampleTime = 0.001f;
        f.signalRecords = {timeSignal(), described};
        f.addFullRecords(2, [](int r, int) { return doubles({double(r)}); });

        const auto mat = matdump::read(convert(f));
        // The variable names are expected in this order: the metadata struct and one struct per
        // signal.
        QCOMPARE(QStringList(mat.keys()), (QStringList{"metadata", "speed", "time"}));

        const auto metadata = mat.value("metadata").toObject();
        QCOMPARE(metadata.value("class").toString(), QStringLiteral("struct"));
        QCOMPARE(matdump::fields(metadata), (QStringList{"a_b", "logCounter", "serial", "unit"}));
        const auto text = [&](const QJsonObject &structure, const char *field) {
            return matdump::member(structure, field).value("text").toString();
        };
        QCOMPARE(text(metadata, "serial"), QStringLiteral("SN-0042"));
        QCOMPARE(text(metadata, "unit"), QStringLiteral("Temp \u00B0C"));
        // "Temp °C" is 7 characters but 8 bytes in UTF-8. Dimensions {1, 7} show that text is
        // stored per character, not per byte.
        QCOMPARE(matdump::dims(matdump::member(metadata, "unit")), (QList<qint64>{1, 7}));
        QCOMPARE(text(metadata, "a_b"), QStringLiteral("spaced key"));

        const auto speed = mat.value("speed").toObject();
        QCOMPARE(matdump::fields(speed),
                 (QStringList{"name", "block_name", "label", "startT", "stopT", "stepT", "sampleTime", "data", "t"}));
        QCOMPARE(text(speed, "name"), QStringLiteral("speed"));
        QCOMPARE(text(speed, "block_name"), QStringLiteral("model/Sub system/\u00FCber"));
        QVERIFY(matdump::member(speed, "label").value("empty").toBool());
        const auto scalar = [&](const char *field) {
            const auto member = matdump::member(speed, field);
            // QCOMPARE returns from the enclosing function on failure, which only compiles in a
            // void function. The inner void lambda gives it one while the outer lambda still
            // returns the bytes.
            [&] { QCOMPARE(matdump::dims(member), QList<qint64>{1}); }();
            return matdump::bytes(member);
        };
        // The expected value is the widened float, for example 0.1f becomes 0.100000001490116...,
        // not the double 0.1.
        QCOMPARE(scalar("startT"), doubles({double(0.1f)}));
        QCOMPARE(scalar("stopT"), doubles({double(1e30f)}));
        QCOMPARE(scalar("stepT"), doubles({-2.5}));
        QCOMPARE(scalar("sampleTime"), doubles({double(0.001f)}));
    }

    // Times follow the records a signal was present in; a record without the time
    // signal gives NaN, a signal that never appears keeps "data" and "t" empty.
    void collectsSamplesPerSignal()
    {
        Fixture f;
        // Besides the time signal, the list holds an int16 signal in every record, a uint8 one in
        // some records, a double one never written, and two signals of an unmapped type 42.
        f.signalRecords = {timeSignal(),          signal("always", 4, 2),  signal("sometimes", 3, 1),
                           signal("never", 0, 8), signal("opaque", 42, 2), signal("rareOpaque", 42, 2)};
        // Nine records: the time is missing in records 4 and 7, "sometimes" appears where r % 3 ==
        // 1 (records 1, 4, 7), and "rareOpaque" appears in the even records.
        for (int r = 0; r < 9; ++r) {
            hlf::Record record;
            if (r != 4 && r != 7)
                record.samples[0] = doubles({recordTime(r)});
            record.samples[1] = hlf::sample<std::int16_t>({std::int16_t(-r)});
            if (r % 3 == 1)
                record.samples[2] = hlf::sample<std::uint8_t>({std::uint8_t(r)});
            record.samples[4] = QByteArray(2, char(r));
            if (r % 2 == 0)
                record.samples[5] = QByteArray(2, char(r));
            f.records.push_back(record);
        }
        // Expected warnings must be registered before the conversion prints them. Each is expected
        // once, and an unregistered warning would fail the test.
        QTest::ignoreMessage(QtWarningMsg, "Signal \"opaque\" has the unknown data type 42; its data is left empty");
        QTest::ignoreMessage(QtWarningMsg,
                             "Signal \"rareOpaque\" has the unknown data type 42; its data is left empty");
        const auto mat = matdump::read(convert(f));
        const double nan = std::numeric_limits<double>::quiet_NaN();

        const auto always = mat.value("always").toObject();
        std::vector<double> times;
        for (int r = 0; r < 9; ++r)
            times.push_back(r == 4 || r == 7 ? nan : recordTime(r));
        QCOMPARE(matdump::bytes(matdump::member(always, "t")), doublesOf(times));
        QCOMPARE(matdump::dims(matdump::member(always, "data")), (QList<qint64>{9, 1}));

        const auto sometimes = mat.value("sometimes").toObject();
        // present in records 1, 4 and 7, the last two without a time
        QCOMPARE(matdump::bytes(matdump::member(sometimes, "t")), doublesOf({recordTime(1), nan, nan}));
        // The uint8 samples of records 1, 4 and 7 hold the record numbers as bytes.
        QCOMPARE(matdump::bytes(matdump::member(sometimes, "data")), QByteArray("\x01\x04\x07"));

        const auto never = mat.value("never").toObject();
        QVERIFY(matdump::member(never, "data").value("empty").toBool());
        QVERIFY(matdump::member(never, "t").value("empty").toBool());

        // A type the converter cannot map keeps the times but no data.
        const auto opaque = mat.value("opaque").toObject();
        // "opaque" is present in all nine records, so it keeps nine times even though its data is
        // empty.
        QCOMPARE(matdump::dims(matdump::member(opaque, "t")), QList<qint64>{9});
        QVERIFY(matdump::member(opaque, "data").value("empty").toBool());
        // Also when it lacks in some records, so that its times are its own.
        const auto rareOpaque = mat.value("rareOpaque").toObject();
        // "rareOpaque" is present in records 0, 2, 4, 6 and 8, giving times 1.0, 1.5, NaN (record
        // 4 has no time), 2.5 and 3.0.
        QCOMPARE(matdump::bytes(matdump::member(rareOpaque, "t")),
                 doublesOf({recordTime(0), recordTime(2), nan, recordTime(6), recordTime(8)}));
        QVERIFY(matdump::member(rareOpaque, "data").value("empty").toBool());
    }

    // The time signal is a single-precision signal with two floats per 8-byte sample. Only the
    // first, r + 0.5, becomes the time and 99 is ignored, while the time's own data keeps one
    // element per record: {3, 1}.
    void timeFromTheFirstElementOfTheTimeSample()
    {
        Fixture f;
        f.signalRecords = {signal("time", 1, 8, {1}, 0x10), signal("x", 3, 1)};
        f.addFullRecords(3, [](int r, int s) {
            return s == 0 ? hlf::sample<float>({float(r) + 0.5f, 99.0f}) : QByteArray(1, char(r));
        });
        const auto mat = matdump::read(convert(f));
        QCOMPARE(matdump::bytes(matdump::member(mat.value("x").toObject(), "t")), doubles({0.5, 1.5, 2.5}));
        QCOMPARE(matdump::dims(matdump::member(mat.value("time").toObject(), "data")), (QList<qint64>{3, 1}));
    }

    // Rows: a log flagged legacy without metadata, a log with metadata but no signals, and a log
    // with neither, which must give a file without variables.
    void variablesOfFilesWithoutSignalsOrMetadata_data()
    {
        QTest::addColumn<bool>("legacy");
        QTest::addColumn<bool>("withMetadata");
        QTest::addColumn<bool>("withSignals");
        QTest::addColumn<QStringList>("variables");
        QTest::newRow("legacy: signals only") << true << false << true << QStringList{"time", "x"};
        QTest::newRow("no signals: metadata only") << false << true << false << QStringList{"metadata"};
        QTest::newRow("neither: an empty file") << false << false << false << QStringList{};
    }
    void variablesOfFilesWithoutSignalsOrMetadata()
    {
        QFETCH(bool, legacy);
        QFETCH(bool, withMetadata);
        QFETCH(bool, withSignals);
        QFETCH(QStringList, variables);
        Fixture f;
        f.legacy = legacy;
        if (withMetadata)
            f.metadata = {{"serial", "SN-1"}};
        if (withSignals) {
            f.signalRecords = {timeSignal(), signal("x", 3, 1)};
            f.addFullRecords(3, [](int r, int s) { return s == 0 ? doubles({double(r)}) : QByteArray(1, 'x'); });
        }
        QCOMPARE(QStringList(matdump::read(convert(f)).keys()), variables);
    }

    // The rows expect these rules: characters outside names become "_", a name not starting with a
    // letter gets an "x" in front, keywords get an "x" in front, repeats get "_2", "_3", and names
    // stop at 63 characters.
    void validUniqueNames_data()
    {
        QTest::addColumn<QStringList>("wanted");
        QTest::addColumn<QStringList>("given");
        const QString longName(70, QLatin1Char('n'));
        QTest::newRow("valid names stay")
            << QStringList{"speed", "Speed", "a_1"} << QStringList{"speed", "Speed", "a_1"};
        // "speed_2" is asked for after "speed_2" was already handed out for the second "speed", so
        // it becomes "speed_2_2".
        QTest::newRow("repeats get a number") << QStringList{"speed", "speed", "speed", "speed_2"}
                                              << QStringList{"speed", "speed_2", "speed_3", "speed_2_2"};
        QTest::newRow("characters outside names") << QStringList{"a/b", "Temp \u00B0C", "x.y", "tab\there"}
                                                  << QStringList{"a_b", "Temp___C", "x_y", "tab_here"};
        // An empty name becomes "x", "1 bad" becomes "x1_bad", and "_x" becomes "x_x".
        QTest::newRow("no letter in front") << QStringList{"", "1 bad", "_x"} << QStringList{"x", "x1_bad", "x_x"};
        // "ends" merely starts with a keyword and stays as it is.
        QTest::newRow("keywords") << QStringList{"end", "for", "ends"} << QStringList{"xend", "xfor", "ends"};
        // Seventy n's are cut to 63. The clash then takes 61 n's plus "_2", which keeps the result
        // at 63 characters.
        QTest::newRow("at most 63 characters")
            << QStringList{longName, longName} << QStringList{QString(63, 'n'), QString(61, 'n') + "_2"};
    }
    void validUniqueNames()
    {
        QFETCH(QStringList, wanted);
        QFETCH(QStringList, given);
        // One MatVariableNames object serves the whole row, so clashes count across all its calls.
        MatVariableNames names;
        QStringList result;
        for (const QString &name : wanted)
            result << QString::fromStdString(names.add(name.toStdString()));
        QCOMPARE(result, given);
    }

    // Signals whose names matio would refuse, or which clash, are all in the file,
    // each under its own name, and keep their names in "name".
    void everySignalIsWritten()
    {
        Fixture f;
        f.metadata = {{"serial", "SN-1"}};
        // The list has a duplicate, a name clashing with the metadata variable, names with invalid
        // characters, an empty name and a keyword.
        const std::vector<std::string> names{"time", "speed", "speed", "metadata", "a/b", "", "1 bad", "end"};
        for (const auto &name : names)
            f.signalRecords.push_back(signal(name, 0, 8, {1}, name == "time" ? 0x10 : 0));
        // The sample value r * 10 + s, so signal s holds {s, 10 + s}, which identifies it after
        // renaming.
        f.addFullRecords(2, [](int r, int s) { return doubles({r * 10.0 + s}); });

        const auto mat = matdump::read(convert(f));
        // "metadata_2" appears because the metadata struct already takes "metadata".
        const QStringList expected{"a_b", "metadata", "metadata_2", "speed", "speed_2", "time", "x", "x1_bad", "xend"};
        QCOMPARE(QStringList(mat.keys()), expected);
        // Variables in signal order, so index s pairs each variable with names[s] and with the
        // data {s, 10 + s}.
        const QStringList variables{"time", "speed", "speed_2", "metadata_2", "a_b", "x", "x1_bad", "xend"};
        for (int s = 0; s < variables.size(); ++s) {
            const auto structure = mat.value(variables[s]).toObject();
            const auto name = matdump::member(structure, "name");
            // An empty name is stored as an empty member and compared as an empty string.
            QCOMPARE(name.value("empty").toBool() ? QString() : name.value("text").toString(),
                     QString::fromStdString(names[std::size_t(s)]));
            QCOMPARE(matdump::bytes(matdump::member(structure, "data")), doubles({0.0 + s, 10.0 + s}));
        }
    }

    // A signal whose samples are shorter than its element size times its dimensions
    // is left out and named; every other signal is converted as without it. A time
    // signal left out gives no record its time.
    void signalsTooShortAreLeftOut_data()
    {
        QTest::addColumn<QByteArray>("log");
        QTest::addColumn<QStringList>("leftOut");
        QTest::addColumn<QStringList>("variables");
        QTest::addColumn<bool>("timed");

        // Builds three full records. A time-flagged signal gets the record time if its samples are
        // 8 bytes and zeros otherwise, "x" gets the record number as one byte, and every other
        // signal gets "v" bytes of its sample size.
        const auto log = [](std::vector<hlf::Signal> list) {
            Fixture f;
            f.signalRecords = std::move(list);
            f.addFullRecords(3, [&](int r, int s) {
                const hlf::Signal &signal = f.signalRecords[std::size_t(s)];
                if (signal.flags & 0x10)
                    return signal.sampleSize == 8 ? doubles({recordTime(r)}) : QByteArray(signal.sampleSize, '\0');
                return signal.name == "x" ? QByteArray(1, char(r)) : QByteArray(signal.sampleSize, 'v');
            });
            return f.build().bytes;
        };
        const hlf::Signal x = signal("x", 3, 1);
        // Three doubles need 24 bytes, but the samples hold 16.
        QTest::newRow("three doubles in 16 bytes") << log({timeSignal(), signal("vector", 0, 16, {3}), x})
                                                   << QStringList{"vector"} << QStringList{"time", "x"} << true;
        // An int16 scalar needs 2 bytes, but its samples are empty.
        QTest::newRow("an empty sample") << log({timeSignal(), signal("nothing", 4, 0), x}) << QStringList{"nothing"}
                                         << QStringList{"time", "x"} << true;
        // "m" needs 2 * 3 * 4 = 24 bytes and has 20, and "c" needs 2 * 4 = 8 and has 6. They are
        // named in list order, even though the time signal sits between them.
        QTest::newRow("two of them, in list order")
            << log({signal("m", 7, 20, {2, 3}), timeSignal(), x, signal("c", 1, 6, {2})}) << QStringList{"m", "c"}
            << QStringList{"time", "x"} << true;
        // A double time in 4 bytes is too short, so no record has a time and "x" gets three NaN
        // times.
        QTest::newRow("the time signal") << log({signal("time", 0, 4, {1}, 0x10), x}) << QStringList{"time"}
                                         << QStringList{"x"} << false;
        // "clock" is also time-flagged but too short. The earlier "time" still gives the record
        // times.
        QTest::newRow("a later time signal: the earlier one gives the time")
            << log({timeSignal(), x, signal("clock", 0, 4, {1}, 0x10)}) << QStringList{"clock"}
            << QStringList{"time", "x"} << true;
    }
    void signalsTooShortAreLeftOut()
    {
        QFETCH(QByteArray, log);
        QFETCH(QStringList, leftOut);
        QFETCH(QStringList, variables);
        QFETCH(bool, timed);
        LogConverter::ConversionResult result;
        const auto mat = matdump::read(convertBytes(log, &result));
        QStringList named;
        for (const std::string &name : result.signalsLeftOut)
            named << QString::fromStdString(name);
        QCOMPARE(named, leftOut);
        QCOMPARE(QStringList(mat.keys()), variables);
        const auto converted = mat.value("x").toObject();
        // The length 3 is needed because the first byte is zero and the char-pointer constructor
        // would otherwise stop there.
        QCOMPARE(matdump::bytes(matdump::member(converted, "data")), QByteArray("\x00\x01\x02", 3));
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QCOMPARE(matdump::bytes(matdump::member(converted, "t")),
                 timed ? doubles({recordTime(0), recordTime(1), recordTime(2)}) : doubles({nan, nan, nan}));
    }

    // The arrays the converter stores itself are stored as matio stores them: the
    // same datasets, types, attributes, chunk shapes and deflate level, and chunk for
    // chunk the same bytes. The reference is the converted file read and written
    // again by matio alone.
    void storesTheArraysAsMatioDoes_data()
    {
        QTest::addColumn<QByteArray>("log");
        // A fixed seed keeps the logs and the file layouts reproducible between runs.
        QRandomGenerator random(11);
        // Builds a log with metadata and the time signal in front. The optional predicate decides
        // per record and signal whether a sample is written. Every seventh record gets random
        // bytes and the others runs of (r / 100 + s) % 256, mixing incompressible and compressible
        // chunks.
        const auto log = [&](std::vector<hlf::Signal> list, int records, std::function<bool(int, int)> present = {}) {
            Fixture f;
            f.metadata = {{"serial", "SN-1"}, {"Date", "2024-01-02"}};
            f.signalRecords = {timeSignal()};
            f.signalRecords.insert(f.signalRecords.end(), list.begin(), list.end());
            for (int r = 0; r < records; ++r) {
                hlf::Record record;
                record.samples[0] = doubles({recordTime(r)});
                for (int s = 1; s < int(f.signalRecords.size()); ++s) {
                    if (present && !present(r, s))
                        continue;
                    QByteArray bytes(f.signalRecords[std::size_t(s)].sampleSize, '\0');
                    for (char &byte : bytes)
                        byte = char(r % 7 == 0 ? random.bounded(256) : (r / 100 + s) % 256);
                    record.samples[s] = bytes;
                }
                f.records.push_back(std::move(record));
            }
            return f.build().bytes;
        };
        QTest::newRow("doubles over many chunks") << log({signal("values", 0, 8)}, 10000);
        QTest::newRow("vectors of three across the edge of a chunk") << log({signal("v", 4, 6, {3})}, 5000);
        QTest::newRow("2 x 3 matrices") << log({signal("m", 7, 24, {2, 3})}, 3000);
        // With only three records the row's name expects chunks of two samples.
        QTest::newRow("three samples: chunks of two") << log({signal("b", 3, 1), signal("f", 1, 4)}, 3);
        QTest::newRow("one sample") << log({signal("one", 6, 4)}, 1);
        // Signal 1 ("always") is in every record, while signal 2 ("some") is skipped where r % 3
        // == 0, so the two signals get time arrays of different lengths.
        QTest::newRow("present in some records: times of its own")
            << log({signal("always", 5, 2), signal("some", 2, 1)}, 9000, [](int r, int s) { return s == 1 || r % 3; });
        QTest::newRow("complex: the real half") << log({signal("c", 1, 16, {2}, 0x2)}, 100);
        // Signal 3 ("never") is skipped in every record. "zero" has a dimension of 0, and "flat"
        // has no dimensions.
        QTest::newRow("without dimensions, with a dimension of 0, never present")
            << log({signal("flat", 3, 1, {}), signal("zero", 0, 8, {0}), signal("never", 0, 8)}, 50,
                   [](int, int s) { return s != 3; });
    }
    void storesTheArraysAsMatioDoes()
    {
        QFETCH(QByteArray, log);
        const QString converted = convertBytes(log);
        const QString reference = rewrittenByMatio(converted);
        QVERIFY(!reference.isEmpty());
        const QJsonObject ours = matdump::layout(converted);
        const QJsonObject matios = matdump::layout(reference);
        // Both files must hold the same dataset paths, and then the same description at each path.
        // A failure prints both descriptions for the path.
        QCOMPARE(ours.keys(), matios.keys());
        for (const QString &path : ours.keys())
            QVERIFY2(ours.value(path) == matios.value(path),
                     qPrintable(path + ":\n" + QJsonDocument(ours.value(path).toObject()).toJson(QJsonDocument::Compact)
                                + "\n" + QJsonDocument(matios.value(path).toObject()).toJson(QJsonDocument::Compact)));
    }

    // A failed conversion leaves no file under its name and no temporary file; an
    // older file of that name stays as it was.
    void failuresLeaveNoFile_data()
    {
        QTest::addColumn<QByteArray>("log");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("unwritableFolder");

        // A log with the given time signal and sample plus an ordinary uint8 signal "x" in three
        // records.
        const auto withTime = [](hlf::Signal time, QByteArray sample) {
            Fixture f;
            f.signalRecords = {std::move(time), signal("x", 3, 1)};
            f.addFullRecords(3, [&](int, int s) { return s == 0 ? sample : QByteArray(1, 'x'); });
            return f.build().bytes;
        };
        QTest::newRow("complex time") << withTime(signal("time", 0, 16, {1}, 0x12), QByteArray(16, '\0'))
                                      << "TypeConversionError"
                                      << "Data is complex" << false;
        QTest::newRow("time of an unknown type")
            << withTime(signal("time", 9, 8, {1}, 0x10), QByteArray(8, '\0')) << "TypeConversionError"
            << "Unknown data type" << false;
        // Missing dimensions and a first dimension of 0 are expected to fail with different
        // range_error messages.
        QTest::newRow("time without dimensions")
            << withTime(signal("time", 0, 8, {}, 0x10), doubles({1})) << "range_error"
            << "Dimension error" << false;
        QTest::newRow("time with a first dimension of 0")
            << withTime(signal("time", 0, 8, {0}, 0x10), doubles({1})) << "range_error"
            << "Out of range" << false;

        // The first build, which has no records yet, only yields dataStart for this signal list.
        // startOffset is computed from it as 4096 minus dataStart modulo 4096 minus 50: a
        // dataStart of 300 gives 3746.
        Fixture broken;
        broken.signalRecords = {timeSignal(), signal("big", 3, 4000)};
        broken.startOffset = 4096 - broken.build().dataStart % 4096 - 50;
        broken.addFullRecords(4, [](int r, int s) { return s == 0 ? doubles({double(r)}) : QByteArray(); });
        // The "big" samples are removed again, so the records hold only the time until the byte
        // patched below claims one.
        for (auto &record : broken.records)
            record.samples.erase(1);
        auto built = broken.build();
        const auto third = qsizetype(built.recordPositions[2]);
        built.bytes[third] = char(built.bytes[third] | 0x04); // claims 4000 bytes: past its page
        QTest::newRow("a record past its page while reading") << built.bytes << "FileFormatException"
                                                              << "Malformed record" << false;

        Fixture good;
        good.signalRecords = {timeSignal()};
        good.addFullRecords(2, [](int r, int) { return doubles({double(r)}); });
        // A valid log written into a folder that does not exist. The expected message names that
        // folder.
        QTest::newRow("output folder missing")
            << good.build().bytes << "runtime_error"
            << QStringLiteral("Could not write into the folder %1: no such file or directory")
                   .arg(m_dir.filePath("missing"))
            << true;
    }
    void failuresLeaveNoFile()
    {
        QFETCH(QByteArray, log);
        QFETCH(QString, kind);
        QFETCH(QString, message);
        QFETCH(bool, unwritableFolder);

        // One log path is reused by every row and truncated each time.
        const QString logPath = m_dir.filePath(QStringLiteral("failing.hlf"));
        std::ofstream(logPath.toStdString(), std::ios::binary | std::ios::trunc).write(log.constData(), log.size());
        const QString output = unwritableFolder ? m_dir.filePath(QStringLiteral("missing/out.mat"))
                                                : m_dir.filePath(QStringLiteral("older.mat"));
        // An older file with known contents must survive any failed conversion unchanged.
        if (!unwritableFolder) {
            QFile older(output);
            QVERIFY(older.open(QIODevice::WriteOnly));
            older.write("older");
        }

        std::ifstream stream(logPath.toStdString(), std::ios::binary);
        const LogFileReader reader(stream);
        QString caught;
        // std::range_error derives from std::runtime_error, so it must be caught first to be told
        // apart. An exception of any other type escapes and fails the test.
        try {
            LogConverter::convertToMat(output.toStdString(), reader, {});
        } catch (const FileFormatException &e) {
            caught = "FileFormatException:" + QString::fromStdString(e.what());
        } catch (const TypeConversionError &e) {
            caught = "TypeConversionError:" + QString::fromStdString(e.what());
        } catch (const std::range_error &e) {
            caught = "range_error:" + QString::fromStdString(e.what());
        } catch (const std::runtime_error &e) {
            caught = "runtime_error:" + QString::fromStdString(e.what());
        }
        // If nothing is thrown, caught stays empty and the comparison fails.
        QCOMPARE(caught, kind + ":" + message);
        QCOMPARE(leftovers(), QStringList());
        if (unwritableFolder) {
            QVERIFY(!QFile::exists(output));
        } else {
            QFile older(output);
            QVERIFY(older.open(QIODevice::ReadOnly));
            QCOMPARE(older.readAll(), QByteArray("older"));
        }
    }

    // The finished file never replaces one that is there, made before the conversion
    // or while it ran: it takes the first free numbered name.
    void aFileThereIsKept_data()
    {
        // In these names a trailing "/" means a folder and a trailing "@" a dangling symbolic
        // link; make creates them that way.
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("meanwhile");
        QTest::addColumn<QString>("written");
        QTest::newRow("nothing there") << QStringList() << QStringList() << "kept.mat";
        QTest::newRow("a file there before") << QStringList{"kept.mat"} << QStringList() << "kept (2).mat";
        QTest::newRow("a file made meanwhile") << QStringList() << QStringList{"kept.mat"} << "kept (2).mat";
        QTest::newRow("the next name made meanwhile too")
            << QStringList{"kept.mat"} << QStringList{"kept (2).mat"} << "kept (3).mat";
        QTest::newRow("a folder made meanwhile") << QStringList() << QStringList{"kept.mat/"} << "kept (2).mat";
        QTest::newRow("a dangling link made meanwhile") << QStringList() << QStringList{"kept.mat@"} << "kept (2).mat";
    }
    void aFileThereIsKept()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, meanwhile);
        QFETCH(QString, written);
        // A fresh folder per row, so names made in one row cannot affect the next.
        QTemporaryDir folder(m_dir.filePath(QStringLiteral("keep-XXXXXX")));
        QVERIFY(folder.isValid());
        // Makes a folder for "/", a link for "@" from the name without "@" to the nonexistent
        // "nowhere", and otherwise a new file holding "older". NewOnly fails if the name exists,
        // so make cannot overwrite anything.
        const auto make = [&folder](const QString &name) {
            const QString path = folder.filePath(name);
            if (name.endsWith('/'))
                return QDir().mkpath(path);
            if (name.endsWith('@'))
                return QFile::link(folder.filePath(QStringLiteral("nowhere")), path.chopped(1));
            QFile older(path);
            return older.open(QIODevice::NewOnly) && older.write("older") == 5;
        };
        for (const QString &name : before)
            QVERIFY(make(name));
        Fixture f;
        f.signalRecords = {timeSignal()};
        f.addFullRecords(2, [](int r, int) { return doubles({double(r)}); });
        // With nothing to make meanwhile, made starts true. Otherwise the callback makes the names
        // at the first WriteFile report and the check after the conversion proves it ran.
        bool made = meanwhile.isEmpty();
        convert(
            f,
            [&](ConversionStage stage, float) {
                if (stage == ConversionStage::WriteFile && !made) {
                    made = true;
                    for (const QString &name : meanwhile)
                        QVERIFY(make(name));
                }
            },
            folder.filePath(QStringLiteral("kept.mat")));
        QVERIFY(made);
        // The converted file must sit at the expected numbered name and hold only "time".
        QCOMPARE(QStringList(matdump::read(folder.filePath(written)).keys()), QStringList{"time"});
        // Each file made beforehand or meanwhile must still hold "older". Folders and links have
        // no contents to check.
        for (const QString &name : before + meanwhile) {
            if (name.endsWith('/') || name.endsWith('@'))
                continue;
            QFile older(folder.filePath(name));
            QVERIFY(older.open(QIODevice::ReadOnly));
            QCOMPARE(older.readAll(), QByteArray("older"));
        }
        // kept.mat is a symbolic link only in the row that made one, so the conversion neither
        // replaced nor followed that link.
        QVERIFY(QFileInfo(folder.filePath(QStringLiteral("kept.mat"))).isSymLink() == meanwhile.contains("kept.mat@"));
        QCOMPARE(QDir(folder.path()).entryList({QStringLiteral("*.part")}, QDir::Files), QStringList());
    }

    // The folder of the output is moved away or removed while the conversion runs:
    // the conversion fails with the cause, and leaves no partial file, neither where
    // the folder went nor anywhere else.
    void folderGoneWhileConverting_data()
    {
        // Each row picks the stage at which the folder disappears and whether it is renamed or
        // deleted.
        QTest::addColumn<int>("stage");
        QTest::addColumn<bool>("moved");
        QTest::newRow("moved while the samples are read") << int(ConversionStage::ReadData) << true;
        QTest::newRow("moved while the file is written") << int(ConversionStage::WriteFile) << true;
        QTest::newRow("removed while the samples are read") << int(ConversionStage::ReadData) << false;
        QTest::newRow("removed while the file is written") << int(ConversionStage::WriteFile) << false;
    }
    void folderGoneWhileConverting()
    {
        QFETCH(int, stage);
        QFETCH(bool, moved);
        // The parent holds both the export folder and the name it is moved to, so scanning the
        // parent finds a file left in either place.
        QTemporaryDir parent(m_dir.filePath(QStringLiteral("gone-XXXXXX")));
        QVERIFY(parent.isValid());
        const QString folder = parent.filePath(QStringLiteral("exports"));
        const QString away = parent.filePath(QStringLiteral("moved"));
        QVERIFY(QDir().mkpath(folder));
        Fixture f;
        f.signalRecords = {timeSignal(), signal("values", 0, 8)};
        // 200 records give reports with a fraction above 0 in both stages the rows pick.
        f.addFullRecords(200, [](int r, int) { return doubles({double(r)}); });
        bool gone = false;
        // Acts once, at the first report of the chosen stage after it has begun (fraction above
        // 0). gone records whether the rename or removal succeeded, and the test requires that it
        // did.
        const ConversionProgress takeTheFolderAway = [&](ConversionStage at, float fraction) {
            if (gone || int(at) != stage || fraction <= 0)
                return;
            gone = moved ? QDir().rename(folder, away) : QDir(folder).removeRecursively();
        };
        QString caught;
        try {
            // Only FileWriteError is caught here. Any other exception fails the test.
            convert(f, takeTheFolderAway, folder + QStringLiteral("/out.mat"));
        } catch (const FileWriteError &e) {
            caught = QString::fromStdString(e.what());
        }
        QVERIFY(gone);
        QVERIFY2(caught.endsWith(QStringLiteral(": no such file or directory")), qPrintable(caught));
        // Hidden files are included and subdirectories are searched, so a partial file under a dot
        // name or inside the moved folder would still be found.
        QDirIterator left(parent.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        QStringList files;
        while (left.hasNext())
            files << left.next();
        QCOMPARE(files, QStringList());
    }

    // When every numbered name is taken too, the conversion fails and says so; it never
    // falls back to a name that is taken.
    void failsWhenEveryNameIsTaken()
    {
        QTemporaryDir folder(m_dir.filePath(QStringLiteral("full-XXXXXX")));
        QVERIFY(folder.isValid());
        // "full.mat" plus "full (2).mat" to "full (9999).mat": 9999 names in all.
        QStringList taken{QStringLiteral("full.mat")};
        for (int number = 2; number <= 9999; ++number)
            taken << QStringLiteral("full (%1).mat").arg(number);
        for (const QString &name : taken) {
            QFile older(folder.filePath(name));
            QVERIFY(older.open(QIODevice::NewOnly) && older.write("older") == 5);
        }
        Fixture f;
        f.signalRecords = {timeSignal()};
        f.addFullRecords(2, [](int r, int) { return doubles({double(r)}); });
        QString caught;
        try {
            convert(f, {}, folder.filePath(QStringLiteral("full.mat")));
        } catch (const std::runtime_error &e) {
            caught = QString::fromStdString(e.what());
        }
        // The message names the folder and the whole range of names that were tried.
        QCOMPARE(caught, QStringLiteral("Could not name the MAT-file in the folder %1: \"full.mat\" and the numbered "
                                        "names up to \"full (9999).mat\" are taken")
                             .arg(folder.path()));
        // Still exactly 9999 files, so the failed conversion added none.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files).size(), taken.size());
        for (const QString &name : {taken.first(), taken.last()}) {
            QFile older(folder.filePath(name));
            QVERIFY(older.open(QIODevice::ReadOnly));
            QCOMPARE(older.readAll(), QByteArray("older"));
        }
    }

    // Conversions on several threads at once: HDF5 is never handed a file that another
    // thread has closed, so it prints no diagnostics, and every file is written.
    void concurrentConversionsPrintNoHdf5Diagnostics()
    {
        // One small log is shared by all threads, but each conversion opens its own stream and
        // reader on it.
        Fixture f;
        f.signalRecords = {timeSignal(), signal("x", 0, 8)};
        f.addFullRecords(20, [](int r, int) { return doubles({double(r)}); });
        const QByteArray bytes = f.build().bytes;
        const QString logPath = m_dir.filePath(QStringLiteral("concurrent.hlf"));
        std::ofstream(logPath.toStdString(), std::ios::binary).write(bytes.constData(), bytes.size());
        QTemporaryDir folder(m_dir.filePath(QStringLiteral("concurrent-XXXXXX")));
        QVERIFY(folder.isValid());
        QTemporaryFile errors;
        QVERIFY(errors.open());

        constexpr int kThreads = 48;
        constexpr int kEach = 3;
        std::atomic_int failed = 0;
        {
            // Flushing before the redirection keeps earlier buffered output out of the capture
            // file. The saved descriptor lets the guard restore stderr.
            std::fflush(stderr);
            const int saved = ::dup(STDERR_FILENO);
            ::dup2(int(errors.handle()), STDERR_FILENO);
            const auto restore = qScopeGuard([saved] {
                std::fflush(stderr);
                ::dup2(saved, STDERR_FILENO);
                ::close(saved);
            });
            // The threads are declared after the guard, so they are destroyed, and joined, before
            // the guard restores stderr.
            std::vector<std::jthread> threads;
            for (int t = 0; t < kThreads; ++t) {
                // t is captured by value. Each thread writes t<t>-<i>.mat, so the 48 * 3 = 144
                // outputs never share a name.
                threads.emplace_back([&, t] {
                    for (int i = 0; i < kEach; ++i) {
                        try {
                            std::ifstream stream(logPath.toStdString(), std::ios::binary);
                            const LogFileReader reader(stream);
                            const QString output = folder.filePath(QStringLiteral("t%1-%2.mat").arg(t).arg(i));
                            LogConverter::convertToMat(output.toStdString(), reader, {});
                        } catch (const std::exception &) {
                            ++failed;
                        }
                    }
                });
            }
        }
        const QByteArray printed = errors.readAll();
        QVERIFY2(!printed.contains("HDF5-DIAG"), printed.left(2000).constData());
        QCOMPARE(failed.load(), 0);
        // All 48 * 3 = 144 files must exist.
        QCOMPARE(QDir(folder.path()).entryList({QStringLiteral("*.mat")}, QDir::Files).size(), kThreads * kEach);
    }

    // The MAT-file gets the permissions of any new file of the user (0666 under the
    // umask), also beside an older file of that name.
    void fileHasTheUsersPermissionsForNewFiles_data()
    {
        // The expected mode is 0666 with the umask bits cleared: 022 gives 0644, 027 gives 0640,
        // 077 gives 0600, and 0 keeps 0666.
        QTest::addColumn<int>("umask");
        QTest::addColumn<bool>("besideOlderFile");
        QTest::addColumn<int>("mode");
        QTest::newRow("umask 022") << 022 << false << 0644;
        QTest::newRow("umask 027, beside a file of the user alone") << 027 << true << 0640;
        QTest::newRow("umask 077") << 077 << false << 0600;
        QTest::newRow("umask 0") << 0 << false << 0666;
    }
    void fileHasTheUsersPermissionsForNewFiles()
    {
        QFETCH(int, umask);
        QFETCH(bool, besideOlderFile);
        QFETCH(int, mode);
        // The data tag is part of the name, so each row writes its own file.
        const QString output = m_dir.filePath(QStringLiteral("permissions%1.mat").arg(QTest::currentDataTag()));
        if (besideOlderFile) {
            QFile older(output);
            QVERIFY(older.open(QIODevice::WriteOnly));
            // The older file is 0600, and the new file must still take 0640 from the umask rather
            // than the mode of the file beside it.
            QVERIFY(older.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        }
        // The umask is process-wide. The guard restores it even when a check fails.
        const mode_t umaskBefore = ::umask(mode_t(umask));
        const auto restore = qScopeGuard([umaskBefore] { ::umask(umaskBefore); });
        Fixture f;
        f.signalRecords = {timeSignal()};
        f.addFullRecords(2, [](int r, int) { return doubles({double(r)}); });
        convert(f, {}, output);
        // Beside the older file the output takes the first numbered name: chopped(4) removes
        // ".mat", giving "... (2).mat".
        const QString written = besideOlderFile ? output.chopped(4) + QStringLiteral(" (2).mat") : output;
        struct stat status
        {
        };
        QCOMPARE(::stat(QFile::encodeName(written).constData(), &status), 0);
        // Masking with 07777 drops the file-type bits and keeps only the permission and special
        // bits.
        QCOMPARE(int(status.st_mode & 07777), mode);
    }

    // While another claim holds the output path, the conversion must throw and leave neither the
    // file nor a partial file. Once the claim is gone, the same conversion succeeds.
    void refusesAFileThatAnotherConversionWrites()
    {
        const QString output = m_dir.filePath(QStringLiteral("busy.mat"));
        Fixture f;
        f.signalRecords = {timeSignal()};
        f.addFullRecords(2, [](int r, int) { return doubles({double(r)}); });
        {
            // The claim names the file through "/./", so the refusal must not depend on how the
            // path is spelled.
            const OutputPathClaim other(m_dir.path() + QStringLiteral("/./busy.mat"));
            QVERIFY_THROWS_EXCEPTION(std::runtime_error, convert(f, {}, output));
            QVERIFY(!QFile::exists(output));
            QCOMPARE(leftovers(), QStringList());
        }
        convert(f, {}, output);
        QVERIFY(QFile::exists(output));
    }

    // An exception thrown from the progress callback must leave the conversion and remove every
    // file it started.
    void anExceptionFromTheProgressReportEndsTheConversion()
    {
        Fixture f;
        f.signalRecords = {timeSignal()};
        f.addFullRecords(2000, [](int r, int) { return doubles({double(r)}); });
        const QString output = m_dir.filePath(QStringLiteral("stopped.mat"));
        // A type the converter cannot know, so the test can verify it passes through unchanged.
        struct Stop
        {
        };
        QVERIFY_THROWS_EXCEPTION(Stop, convert(
                                           f,
                                           [](ConversionStage stage, float fraction) {
                                               // Thrown once reading passes 30%. The 2000 records
                                               // provide reports between the start and the end.
                                               if (stage == ConversionStage::ReadData && fraction > 0.3f)
                                                   throw Stop{};
                                           },
                                           output));
        QVERIFY(!QFile::exists(output));
        QCOMPARE(leftovers(), QStringList());
    }

    void reportsProgressByStage_data()
    {
        QTest::addColumn<int>("signalCount");
        QTest::addColumn<QList<float>>("buildFractions");
        // The rows give the fractions expected for BuildArrays and, alike, for WriteFile,
        // depending on the number of signals.
        QTest::newRow("no signals") << 0 << QList<float>{0, 1};
        QTest::newRow("one signal") << 1 << QList<float>{0, 1, 1};
        QTest::newRow("three signals") << 3 << QList<float>{0, 0, 0.5, 1, 1};
    }
    void reportsProgressByStage()
    {
        QFETCH(int, signalCount);
        QFETCH(QList<float>, buildFractions);
        Fixture f;
        f.metadata = {{"serial", "SN-1"}};
        // The first signal carries the time flag. The signals are named s0, s1 and so on.
        for (int s = 0; s < signalCount; ++s)
            f.signalRecords.push_back(signal(QStringLiteral("s%1").arg(s).toStdString(), 0, 8, {1}, s == 0 ? 0x10 : 0));
        // Records are only added when there are signals, so the "no signals" row converts metadata
        // alone.
        if (signalCount > 0)
            f.addFullRecords(30000, [](int r, int) { return doubles({double(r)}); });

        std::vector<Progress> reports;
        convert(f, [&](ConversionStage stage, float fraction) { reports.push_back({stage, fraction}); });

        const auto fractions = [&](ConversionStage stage) {
            QList<float> result;
            for (const auto &report : reports)
                if (report.stage == stage)
                    result << report.fraction;
            return result;
        };
        // Stages must be reported in nondecreasing enum order, never going back.
        for (std::size_t i = 1; i < reports.size(); ++i)
            QVERIFY(int(reports[i].stage) >= int(reports[i - 1].stage));
        QCOMPARE(fractions(ConversionStage::Prepare), (QList<float>{0, 0.5f, 1}));
        const auto reading = fractions(ConversionStage::ReadData);
        QCOMPARE(reading.front(), 0.0f);
        QCOMPARE(reading.back(), 1.0f);
        // Every step but the last must exceed 0.01, which caps the reports during reading at about
        // a hundred.
        for (qsizetype i = 1; i + 1 < reading.size(); ++i)
            QVERIFY(reading[i] - reading[i - 1] > 0.01f);
        if (signalCount > 0)
            QVERIFY(reading.size() > 50); // the walk reports as it goes, not only at its end
        QCOMPARE(fractions(ConversionStage::BuildArrays), buildFractions);
        QCOMPARE(fractions(ConversionStage::WriteFile), buildFractions);
    }

    void readSampleAsDouble_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QList<double>>("values");
        QTest::newRow("double") << 0 << doubles({-1.5, 2.25}) << QList<double>{-1.5, 2.25};
        QTest::newRow("single") << 1 << hlf::sample<float>({0.5f, -8}) << QList<double>{0.5, -8};
        // One byte 0xff reads as -1 signed and 255 unsigned, and 0x80 as -128 and 128.
        QTest::newRow("int8") << 2 << QByteArray("\xff\x7f\x80") << QList<double>{-1, 127, -128};
        QTest::newRow("uint8") << 3 << QByteArray("\xff\x7f\x80") << QList<double>{255, 127, 128};
        // Little-endian pairs: "ff ff" is -1 or 65535, and "00 80" is 0x8000, that is -32768 or
        // 32768.
        QTest::newRow("int16") << 4 << QByteArray("\xff\xff\x00\x80", 4) << QList<double>{-1, -32768};
        QTest::newRow("uint16") << 5 << QByteArray("\xff\xff\x00\x80", 4) << QList<double>{65535, 32768};
        // 0xfffffffe reads as -2 signed and 4294967294 unsigned.
        QTest::newRow("int32") << 6 << QByteArray("\xfe\xff\xff\xff", 4) << QList<double>{-2};
        QTest::newRow("uint32") << 7 << QByteArray("\xfe\xff\xff\xff", 4) << QList<double>{4294967294.0};
        QTest::newRow("boolean") << 8 << QByteArray("\x01\x00", 2) << QList<double>{1, 0};
        // Three bytes hold one int16, 01 00 = 1. The odd byte is dropped rather than read.
        QTest::newRow("a partial element is left out") << 4 << QByteArray("\x01\x00\x02", 3) << QList<double>{1};
    }
    void readSampleAsDouble()
    {
        QFETCH(int, type);
        QFETCH(QByteArray, bytes);
        QFETCH(QList<double>, values);
        // The sample sits between "ab" and "z". With offset 2 and the sample's length, the bytes
        // around it must not be read.
        const QByteArray record = QByteArray("ab") + bytes + QByteArray("z");
        const auto array = LogConverter::readSampleAsDouble(
            std::span(reinterpret_cast<const std::uint8_t *>(record.constData()), std::size_t(record.size())),
            std::uint16_t(type), {2, 3}, 2, std::size_t(bytes.size()));
        QCOMPARE(QList<double>(array.values.begin(), array.values.end()), values);
        // The dimensions are kept as given. Strides {3, 1} count elements, with the last dimension
        // fastest: element (i, j) lies at 3 * i + j.
        QCOMPARE(array.dimensions, (std::vector<std::int32_t>{2, 3}));
        QCOMPARE(array.strides, (std::vector<std::int32_t>{3, 1}));
    }

    void readSampleRefusesWhatItCannotRead()
    {
        const std::uint8_t bytes[8] = {};
        // Type 9 has no mapping, so a TypeConversionError is expected.
        QVERIFY_THROWS_EXCEPTION(TypeConversionError, LogConverter::readSampleAsDouble(bytes, 9, {1}, 0, 8));
        // An offset of 4 plus one 8-byte double reaches byte 12 of an 8-byte buffer, so a range
        // error is expected.
        QVERIFY_THROWS_EXCEPTION(std::range_error, LogConverter::readSampleAsDouble(bytes, 0, {1}, 4, 8));
        // 2 * 65535 * 65535 = 8589672450 elements cannot fit in 8 bytes, so a range error is
        // expected.
        QVERIFY_THROWS_EXCEPTION(std::range_error, LogConverter::readSampleAsDouble(bytes, 3, {2, 65535, 65535}, 0, 8));
    }
};

HALVORA_TEST_GUILESS_MAIN(tst_LogConverter)
#include "tst_LogConverter.moc"
