#pragma once

#include <QString>

#include <QtGlobal>

#include <optional>

// What a change of a file moves: the file itself (its device and inode: another file
// renamed over it), its size, and its modification and status-change times to the
// nanosecond. A copy that keeps the times, or a build that stamps a fixed time, still
// moves the status-change time, which no program can set back.
struct FileStamp
{
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    qint64 changedNs = 0;

    bool operator==(const FileStamp &) const = default;
};

// The stamp of the file the path names now (links followed); nothing when it cannot be
// read.
std::optional<FileStamp> fileStampOf(const QString &path);
