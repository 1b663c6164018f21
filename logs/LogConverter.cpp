/*
 * Converts a parsed log into a MAT-file in two writing passes. First matio writes the metadata
 * struct and one struct per fitting signal, with empty "data" and "t" fields. Then, after matio
 * has closed the file, MatArrayWriter stores the gathered sample and time arrays in their place
 * through the shared task pool. A per-signal flag excludes signals whose samples are too short for
 * their dimensions at every step. Progress runs through Prepare, ReadData, BuildArrays and
 * WriteFile, and each signal's memory is released as soon as its arrays are written. One set of
 * data-type codes, 0..8, drives the matio type, the element size and the conversion to double.
 */
#include "LogConverter.h"

#include "FastDeflate.h"
#include "FileWriteError.h"
#include "LittleEndian.h"
#include "MatArrayWriter.h"
#include "MatOutputFile.h"
#include "MatVariable.h"
#include "MatVariableNames.h"
#include "SampleGathering.h"
#include "TaskPool.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <matio.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>
#include <stdexcept>

Q_LOGGING_CATEGORY(lcLogConverter, "Logs.LogConverter")

using namespace logfile;

namespace {

struct MatType
{
    matio_classes matClass;
    matio_types matType;
};

// Unknown codes give MAT_T_UNKNOWN, whose Mat_SizeOf is 0; elementSize reports 0 through it, and
// fillDataAndTime leaves such data empty.
MatType matTypeOf(std::uint16_t dataType)
{
    switch (dataType) {
    case 0:
        return {MAT_C_DOUBLE, MAT_T_DOUBLE};
    case 1:
        return {MAT_C_SINGLE, MAT_T_SINGLE};
    case 2:
        return {MAT_C_INT8, MAT_T_INT8};
    case 3:
        return {MAT_C_UINT8, MAT_T_UINT8};
    case 4:
        return {MAT_C_INT16, MAT_T_INT16};
    case 5:
        return {MAT_C_UINT16, MAT_T_UINT16};
    case 6:
        return {MAT_C_INT32, MAT_T_INT32};
    case 7:
        return {MAT_C_UINT32, MAT_T_UINT32};
    case 8:
        return {MAT_C_UINT8, MAT_T_UINT8}; // booleans stay numbers, not logicals
    default:
        return {MAT_C_OPAQUE, MAT_T_UNKNOWN};
    }
}

// Signed codes reinterpret the unsigned little-endian read: the bytes FF FF give -1 under code 4
// and 65535 under code 5. Code 8 reads as a signed byte.
double elementAsDouble(std::uint16_t dataType, const std::uint8_t *p)
{
    switch (dataType) {
    case 0:
        return le::f64(p);
    case 1:
        return le::f32(p);
    case 2:
        return std::int8_t(p[0]);
    case 3:
        return p[0];
    case 4:
        return std::int16_t(le::u16(p));
    case 5:
        return le::u16(p);
    case 6:
        return std::int32_t(le::u32(p));
    case 7:
        return le::u32(p);
    case 8:
        return std::int8_t(p[0]);
    default:
        throw TypeConversionError("Unknown data type");
    }
}

// createSignalStruct sets fields 0 to 6 by index, so this order must match; "data" and "t" are set
// by name.
const std::vector<std::string> kSignalFields{"name",  "block_name", "label", "startT", "stopT",
                                             "stepT", "sampleTime", "data",  "t"};

// One pool for every conversion of the process, however many run at once: the
// threads they take stay bounded by the processor cores. Its tasks never wait for one
// another, so conversions can share it.
TaskPool &conversionPool()
{
    static TaskPool pool;
    return pool;
}

void initialiseMatioLogging()
{
    static std::once_flag once;
    // call_once keeps concurrent conversions from installing matio's log handler more than once.
    std::call_once(once, [] {
        Mat_LogInitFunc("logconverter", [](int level, char *message) {
            if (level <= 4) // errors, criticals and warnings
                qCWarning(lcLogConverter, "matio: %s", message);
            else
                qCDebug(lcLogConverter, "matio: %s", message);
        });
        Mat_SetDebug(10);
    });
}

// A sample too short for its dimensions holds less than the array of the signal
// needs: such a signal is left out.
bool samplesFitDimensions(const SignalRecord &signal)
{
    // Type 6 (4 bytes) with dimensions {3,2} needs 24 bytes, so a sample of 20 bytes fails. A zero
    // dimension or an unknown type gives 0, which always fits.
    return LogConverter::elementSize(signal.dataType) * LogConverter::elementsPerSample(signal.dimensions)
           <= signal.sampleSize;
}

class Reporter
{
public:
    explicit Reporter(ConversionProgress progress)
        : m_progress(std::move(progress))
    {
    }
    void operator()(ConversionStage stage, float fraction) const
    {
        if (m_progress)
            m_progress(stage, fraction);
    }
    // Per-signal fraction of stages 2 and 3: the last signal reports 1.
    void signalDone(ConversionStage stage, std::size_t index, std::size_t count) const
    {
        (*this)(stage, count > 1 ? float(index) / float(count - 1) : 1.0f);
    }

private:
    ConversionProgress m_progress;
};

void writeMetadata(MatOutputFile &file, const LogFileReader::Metadata &metadata)
{
    // The second loop sets fields by position, so it relies on walking the same container in the
    // same order as this one.
    MatVariableNames fieldNames;
    std::vector<std::string> fields;
    for (const auto &entry : metadata)
        fields.push_back(fieldNames.add(entry.first));
    const matvariable::Ptr structure = matvariable::structure("metadata", fields);
    std::size_t index = 0;
    for (const auto &entry : metadata)
        matvariable::setField(structure.get(), index++, matvariable::text(entry.second));
    file.write(structure.get(), false, "Could not write the metadata into the MAT-file");
}

matvariable::Ptr createSignalStruct(const std::string &variableName, const SignalRecord &signal)
{
    matvariable::Ptr structure = matvariable::structure(variableName, kSignalFields);
    matvariable::setField(structure.get(), 0, matvariable::text(signal.name));
    matvariable::setField(structure.get(), 1, matvariable::text(signal.blockName));
    matvariable::setField(structure.get(), 2, matvariable::text(signal.label));
    matvariable::setField(structure.get(), 3, matvariable::scalar(signal.startT));
    matvariable::setField(structure.get(), 4, matvariable::scalar(signal.stopT));
    matvariable::setField(structure.get(), 5, matvariable::scalar(signal.stepT));
    matvariable::setField(structure.get(), 6, matvariable::scalar(signal.sampleTime));
    return structure;
}

std::span<const std::uint8_t> bytesOf(std::span<const double> values)
{
    // Presents the doubles as the byte span that MatArrayWriter::Array takes.
    return {reinterpret_cast<const std::uint8_t *>(values.data()), values.size_bytes()};
}

// Sets the fields "data" and "t" of a signal's struct that matio writes itself, and
// lists those that the array writer stores in their place; matio writes an empty
// field for each of them first. A signal without samples keeps both empty.
void fillDataAndTime(matvar_t *structure, const std::string &variable, const GatheredSignal &gathered,
                     const GatheredLog &log, const SignalRecord &signal, std::vector<MatArrayWriter::Array> &arrays)
{
    if (gathered.count == 0)
        return;
    const std::size_t count = std::size_t(gathered.count);
    const MatType type = matTypeOf(signal.dataType);
    if (type.matType == MAT_T_UNKNOWN) {
        qCWarning(lcLogConverter, "Signal \"%s\" has the unknown data type %d; its data is left empty",
                  signal.name.c_str(), int(signal.dataType));
    } else {
        // Time is the first dimension: 100 samples of a 3x2 signal give {100,3,2}.
        std::vector<std::size_t> dimensions{count};
        dimensions.insert(dimensions.end(), signal.dimensions.begin(), signal.dimensions.end());
        if (gathered.data.size() > 0) {
            arrays.push_back({variable, "data", type.matClass, dimensions, gathered.data.view()});
        } else {
            // A dimension of 0: matio writes the empty array of these dimensions.
            matvar_t *data = Mat_VarCreate(nullptr, type.matClass, type.matType, int(dimensions.size()),
                                           dimensions.data(), nullptr, MAT_F_DONT_COPY_DATA);
            if (data)
                matvariable::setNamedField(structure, "data", matvariable::Ptr(data));
        }
    }
    // "t" is queued even when the data type is unknown, so such a signal still gets its times.
    arrays.push_back({variable, "t", MAT_C_DOUBLE, {count}, bytesOf(log.times(gathered))});
}

} // namespace

namespace LogConverter {

std::size_t elementSize(std::uint16_t dataType)
{
    return Mat_SizeOf(matTypeOf(dataType).matType);
}

std::uint64_t elementsPerSample(const std::vector<std::uint16_t> &dimensions)
{
    // The product stays at or below 2^40 and a dimension is below 2^16, so each multiplication
    // stays under 2^56 and cannot overflow.
    constexpr std::uint64_t kSaturated = std::uint64_t(1) << 40;
    std::uint64_t product = 1;
    for (const std::uint16_t dimension : dimensions) {
        if (dimension == 0)
            return 0;
        product = std::min(kSaturated, product * dimension);
    }
    return product;
}

SampleArray readSampleAsDouble(std::span<const std::uint8_t> recordBytes, std::uint16_t dataType,
                               const std::vector<std::uint16_t> &dimensions, std::size_t offset, std::size_t sampleSize)
{
    const std::size_t element = elementSize(dataType);
    if (element == 0)
        throw TypeConversionError("Unknown data type");
    // Compares against the remaining size instead of computing offset + sampleSize, which could
    // wrap.
    if (offset > recordBytes.size() || sampleSize > recordBytes.size() - offset)
        throw std::range_error("Out of range");

    SampleArray array;
    // Bytes short of a whole element are dropped: 10 bytes of 4-byte elements give 2 values.
    const std::size_t count = sampleSize / element;
    array.values.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        array.values.push_back(elementAsDouble(dataType, recordBytes.data() + offset + i * element));
    array.dimensions.assign(dimensions.begin(), dimensions.end());
    array.strides.resize(dimensions.size());
    std::int64_t stride = 1;
    // Row-major strides from the last dimension: {3,4,5} gives {20,5,1}. The product after index 0
    // is never stored, hence the i > 0 guard.
    for (std::size_t i = dimensions.size(); i-- > 0;) {
        array.strides[i] = std::int32_t(stride);
        stride *= dimensions[i];
        // Dimensions of a corrupt file can exceed any stride a sample could have.
        if (i > 0 && stride > std::numeric_limits<std::int32_t>::max())
            throw std::range_error("Out of range");
    }
    return array;
}

SampleArray sampleValues(const DataRecord::Entry &entry)
{
    const SignalRecord &signal = *entry.signal;
    if (signal.isComplex())
        throw TypeConversionError("Data is complex");
    return readSampleAsDouble(entry.recordBytes, signal.dataType, signal.dimensions, entry.offset, signal.sampleSize);
}

double firstElementAsDouble(std::uint16_t dataType, const std::uint8_t *sample)
{
    return elementAsDouble(dataType, sample);
}

ConversionResult convertToMat(const std::string &outputPath, const LogFileReader &reader, ConversionProgress progress,
                              const std::function<void()> &checkpoint)
{
    const Reporter report(std::move(progress));
    initialiseMatioLogging();
    fastdeflate::registerForHdf5();
    report(ConversionStage::Prepare, 0);

    const SignalList &signalList = *reader.signalList();
    ConversionResult result;
    std::vector<bool> converted;
    bool timeLeftOut = false;
    bool timeConverted = false;
    // converted is built in list order but read by signal.index later, which requires each
    // signal's index to equal its list position.
    for (const SignalRecord &signal : signalList) {
        converted.push_back(samplesFitDimensions(signal));
        if (!converted.back())
            result.signalsLeftOut.push_back(signal.name);
        if (signal.isTimeSignal())
            (converted.back() ? timeConverted : timeLeftOut) = true;
    }
    // Times are lost only when every time signal was left out.
    result.timesLost = timeLeftOut && !timeConverted;
    MatOutputFile file(outputPath);

    MatVariableNames names;
    const auto &metadata = reader.metadata();
    if (metadata && !metadata->empty()) {
        writeMetadata(file, *metadata);
        // Reserving the name keeps a signal called "metadata" from taking the same variable name.
        names.reserve("metadata");
    }
    report(ConversionStage::Prepare, 0.5f);

    struct Variable
    {
        std::size_t signal;
        std::string name;
        matvariable::Ptr structure;
    };
    std::vector<Variable> variables;
    for (const SignalRecord &signal : signalList) {
        if (!converted[std::size_t(signal.index)])
            continue;
        std::string name = names.add(signal.name);
        matvariable::Ptr structure = createSignalStruct(name, signal);
        variables.push_back({std::size_t(signal.index), std::move(name), std::move(structure)});
    }
    report(ConversionStage::Prepare, 1);
    report(ConversionStage::ReadData, 0);

    TaskPool &pool = conversionPool();
    float lastReported = 0;
    // ReadData is reported only after a rise of more than 0.01, which keeps per-chunk callbacks
    // from flooding the caller.
    GatheredLog log = gatherSamples(reader.dataSection(), signalList, converted, pool, [&](float fraction) {
        if (fraction - lastReported > 0.01f) {
            report(ConversionStage::ReadData, fraction);
            lastReported = fraction;
        }
    });
    report(ConversionStage::ReadData, 1);

    report(ConversionStage::BuildArrays, 0);
    std::vector<MatArrayWriter::Array> arrays;
    std::vector<std::size_t> lastArrayOf; // per variable, one past the index of its last array
    for (std::size_t i = 0; i < variables.size(); ++i) {
        const Variable &variable = variables[i];
        fillDataAndTime(variable.structure.get(), variable.name, log.perSignal[variable.signal], log,
                        signalList[variable.signal], arrays);
        // A signal without samples adds no array, so its entry equals the previous one and it is
        // reported together with the variables before it.
        lastArrayOf.push_back(arrays.size());
        report.signalDone(ConversionStage::BuildArrays, i, variables.size());
    }
    report(ConversionStage::BuildArrays, 1);

    report(ConversionStage::WriteFile, 0);
    // matio writes the structs with empty fields where the arrays go; they follow
    // once matio has closed the file.
    for (Variable &variable : variables) {
        file.write(variable.structure.get(), true,
                   "Could not write signal \"" + signalList[variable.signal].name + "\" into the MAT-file");
        // Freed right after writing, before the arrays' memory is needed.
        variable.structure.reset();
    }
    // matio must have closed the file before MatArrayWriter opens the temporary path to add the
    // arrays.
    file.closeMatio();
    MatArrayWriter writer(QFile::encodeName(file.temporaryPath()).toStdString(), pool);
    std::size_t reported = 0;
    const auto reportWritten = [&](std::size_t arraysWritten) {
        // Advances while a variable's last array is written: with lastArrayOf {2,2,4}, 2 arrays
        // written report and free variables 0 and 1, and variable 2 waits.
        for (; reported < variables.size() && lastArrayOf[reported] <= arraysWritten; ++reported) {
            GatheredSignal &gathered = log.perSignal[variables[reported].signal];
            gathered.data.release();
            gathered.ownTimes.release();
            report.signalDone(ConversionStage::WriteFile, reported, variables.size());
        }
    };
    // Reports the leading variables that have no arrays before any write.
    reportWritten(0);
    writer.write(
        arrays, [&](std::size_t index) { reportWritten(index + 1); }, checkpoint);
    writer.close();
    file.commit();
    // The name the file took, in the folder as the caller gave it.
    const std::string placed = QFileInfo(file.writtenPath()).fileName().toStdString();
    const std::size_t slash = outputPath.rfind('/');
    // Keeps the caller's folder prefix as given: "out/log.mat" placed as "log (2).mat" becomes
    // "out/log (2).mat"; a path without a slash gives the bare name.
    result.writtenPath = slash == std::string::npos ? placed : outputPath.substr(0, slash + 1) + placed;
    report(ConversionStage::WriteFile, 1);
    return result;
}

} // namespace LogConverter
