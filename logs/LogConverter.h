#pragma once

#include "ConversionStage.h"
#include "DataRecord.h"
#include "LogFileReader.h"
#include "SampleArray.h"
#include "TypeConversionError.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// Turns an opened device log into a MAT-file (version 7.3): a struct "metadata" with
// the log's metadata, and one struct per signal with its description, its samples
// (time as the first dimension) and the time of every sample.
namespace LogConverter {

// What a conversion that succeeded left out.
struct ConversionResult
{
    // Signals whose samples are shorter than their element size times their
    // dimensions, in the order of the signal list: nothing of them is written, and a
    // time signal among them gives no record its time.
    std::vector<std::string> signalsLeftOut;
    // A time signal was left out and no other gives the records their times: the
    // times ("t") of every converted signal are NaN.
    bool timesLost = false;
    // The output path, or the path of the first free numbered name ("out (2).mat")
    // when something had the name by the time the file was complete.
    std::string writtenPath;
};

// Throws on failure: FileWriteError naming the folder when the output cannot be
// created there, FileFormatException for a malformed log, TypeConversionError and
// std::range_error for a time signal that gives no time, the stream's own failure
// while walking the records, and std::runtime_error when a variable cannot be
// written. An exception thrown by the progress callback ends the conversion in the
// same way, and FileWriteError when no numbered name up to "(9999)" is free either.
// A file already there is never replaced. After any failure no file exists under the
// output path that was not there before. checkpoint is called often within the long
// steps (between the chunks written): an exception it throws ends the conversion as
// one of the progress callback does, without waiting for the step's end.
ConversionResult convertToMat(const std::string &outputPath, const LogFileReader &reader, ConversionProgress progress,
                              const std::function<void()> &checkpoint = {});

// The elements of one sample as doubles, read little-endian from the sample's first
// byte: sample size / element size of them. Throws TypeConversionError "Unknown data
// type" for a type outside 0..8.
logfile::SampleArray readSampleAsDouble(std::span<const std::uint8_t> recordBytes, std::uint16_t dataType,
                                        const std::vector<std::uint16_t> &dimensions, std::size_t offset,
                                        std::size_t sampleSize);
// As readSampleAsDouble for an entry of a record; refuses complex signals.
logfile::SampleArray sampleValues(const logfile::DataRecord::Entry &entry);

// The first element of a sample, read little-endian, as a double; the type must be
// one of 0..8.
double firstElementAsDouble(std::uint16_t dataType, const std::uint8_t *sample);

// Bytes of one element of a data type; 0 for a type outside 0..8.
std::size_t elementSize(std::uint16_t dataType);
// d1 x ... x dk; 1 for a signal without dimensions. Saturates far above any sample
// size, so corrupt dimensions cannot overflow it.
std::uint64_t elementsPerSample(const std::vector<std::uint16_t> &dimensions);

} // namespace LogConverter
