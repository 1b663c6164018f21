#include "ListingReader.h"

#include "ByteReader.h"
#include "FileControlMessage.h"

#include <optional>
#include <utility>

void ListingReader::append(QByteArrayView bytes)
{
    if (!m_partial.isEmpty()) {
        m_partial.append(bytes);
        m_partial.remove(0, readWholeEntries(m_partial));
        return;
    }
    // Bytes that start at an entry are read where they are. Counted first, so that a
    // listing of thousands that comes at once is read into its list once, each entry
    // made in its place.
    if (m_entries.isEmpty())
        m_entries.reserve(filectrlpayload::ListingEntry::countWhole(bytes));
    m_partial = bytes.sliced(readWholeEntries(bytes)).toByteArray();
}

QList<FileControlChannel::DirEntry> ListingReader::takeEntries()
{
    m_partial.clear();
    return std::exchange(m_entries, {});
}

qsizetype ListingReader::readWholeEntries(QByteArrayView bytes)
{
    ByteReader reader(bytes);
    qsizetype read = 0;
    while (std::optional<filectrlpayload::ListingEntry> entry = filectrlpayload::ListingEntry::read(reader)) {
        m_entries.emplaceBack(QDateTime::fromSecsSinceEpoch(entry->time, Qt::UTC), uint16_t(entry->type),
                              uint32_t(entry->size), std::move(entry->name));
        read = reader.position();
    }
    return read;
}
