#include "DataSection.h"

#include <ios>

namespace logfile {

DataSection::DataSection(std::istream &stream, std::uint64_t dataStart, std::uint64_t start, std::uint64_t end,
                         std::uint32_t thirdOffset, SharedSignalList signalList, std::uint64_t fileSize)
    : m_stream(&stream)
    , m_dataStart(dataStart)
    , m_start(start)
    , m_end(end)
    , m_thirdOffset(thirdOffset)
    , m_signals(std::move(signalList))
    , m_fileSize(fileSize)
{
}

std::uint64_t DataSection::totalBytes() const
{
    if (m_end >= m_start)
        return m_end - m_start;
    return (m_fileSize - m_dataStart) - (m_start - m_end);
}

void DataSection::read(std::uint64_t offset, std::span<std::uint8_t> into) const
{
    // A failure of an earlier read leaves the stream in its failed state.
    m_stream->clear();
    m_stream->seekg(std::streamoff(offset));
    m_stream->read(reinterpret_cast<char *>(into.data()), std::streamsize(into.size()));
    // The reader's stream raises this itself; a stream set otherwise since does not.
    if (m_stream->gcount() != std::streamsize(into.size()))
        throw std::ios_base::failure("Unexpected end of file");
}

RecordIterator DataSection::begin() const
{
    return RecordIterator(*m_stream, m_start, m_fileSize, m_dataStart, m_end, m_signals);
}

} // namespace logfile
