#pragma once

#include <QCoreApplication>
#include <QString>

#include <optional>

// Why the binaries folder cannot take a file, as a sentence for the user: what the
// log alone said before (a folder that is a file, a read-only folder, a full disk).
class BinaryFolderProblem
{
    Q_DECLARE_TR_FUNCTIONS(BinaryFolderProblem)

public:
    // The reason no file can be made in folder (which may not exist yet: the nearest
    // existing folder above it is looked at); nothing when it can be tried.
    static std::optional<QString> of(const QString &folder);
    // Why writing `bytes` into folder failed: the folder's state, a full disk, or else
    // the system's error text.
    static QString ofWrite(const QString &folder, qint64 bytes, const QString &systemError);
};
