#pragma once

#include <QByteArrayView>
#include <QtGlobal>

#include <optional>

// What a ZIP archive's end record (and its ZIP64 record, where the classic fields
// overflow) declares of the central directory: read in a few reads from the archive's
// last 64 KiB, before anything indexes the directory itself.
struct ZipDirectoryExtent
{
    quint64 entryCount = 0;
    quint64 directorySize = 0;
    quint64 directoryOffset = 0;

    // The largest extent among the end records the tail holds that fit the archive
    // (a directory inside the bytes before its record): a reader that settles on any of
    // them indexes no more than this. Nothing when the tail holds no such record.
    static std::optional<ZipDirectoryExtent> largestDeclared(QByteArrayView archive);
};
