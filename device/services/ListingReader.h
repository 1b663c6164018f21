#pragma once

#include "FileControlChannel.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

// Reads the entries of a directory listing from its bytes in the pieces they come in:
// each entry is read once its last byte is there, and only the bytes of an entry not yet
// whole are kept. The entries are those of the whole payload read at once, in payload
// order, up to an entry the bytes end inside.
class ListingReader
{
public:
    void append(QByteArrayView bytes);
    // Whether every byte appended belongs to a whole entry: not, when the bytes end
    // inside one.
    bool isComplete() const { return m_partial.isEmpty(); }
    // The entries read so far; the reader starts again empty.
    QList<FileControlChannel::DirEntry> takeEntries();

private:
    // Reads the entries that bytes hold whole from their start; the bytes they take.
    qsizetype readWholeEntries(QByteArrayView bytes);

    QByteArray m_partial; // the start of an entry not yet whole
    QList<FileControlChannel::DirEntry> m_entries;
};
