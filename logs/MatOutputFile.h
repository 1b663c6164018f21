#pragma once

#include "DiskReservation.h"
#include "OutputPathClaim.h"
#include "PartialFileRecord.h"

#include <QString>

#include <memory>
#include <string>

struct _mat_t;
struct matvar_t;

// A MAT-file (version 7.3) being written. It is written under a temporary name beside
// the final one and takes the final name only when commit() succeeds; otherwise it is
// closed and deleted, so no partial file is ever found under the final name, and none
// is left where its folder went when the folder is moved away meanwhile. It never
// replaces a file: when something has that name by then, it takes the first free
// numbered name ("out (2).mat"), and fails when none up to "(9999)" is free. The
// temporary file is noted in the program's own folder before it is made and locked
// while it is written, so that one that a killed export left is told from one being
// written and from the user's files, and removed by the next export into its folder.
class MatOutputFile
{
public:
    // Throws FileWriteError naming the folder when the file cannot be created there,
    // std::runtime_error when no path is given or another conversion is writing the
    // same file.
    explicit MatOutputFile(const std::string &path);
    ~MatOutputFile();
    MatOutputFile(const MatOutputFile &) = delete;
    MatOutputFile &operator=(const MatOutputFile &) = delete;

    _mat_t *handle() const { return m_mat; }
    const QString &temporaryPath() const { return m_temporaryPath; }

    // Why a write through handle() failed, as an errno (0 when unknown).
    int failureCause() const;

    // Writes the variable through matio; throws FileWriteError with `failure` and the
    // system's reason when it cannot. On a disk without room it fails before matio
    // starts to write.
    void write(matvar_t *variable, bool compressed, const std::string &failure);

    // Closes matio's handle, so that the file can be opened again to write more into
    // it under the temporary path; throws FileWriteError with the system's reason on
    // failure, also when that path no longer leads to the file (its folder was moved
    // or removed).
    void closeMatio();
    // Closes the file and moves it to its final name, or the first free numbered one;
    // throws FileWriteError on failure.
    void commit();
    // Where commit() put the file.
    const QString &writtenPath() const { return m_writtenPath; }

private:
    void discard();
    void closeFolder();
    // Whether HDF5 holds the file open, as matio opened it.
    bool isOpen() const;
    // 0 when the temporary path leads to the file made in the folder; else an errno.
    int pathFailure() const;

    OutputPathClaim m_claim;
    int m_folder = -1;                           // the folder the file is written in, held open
    int m_held = -1;                             // the temporary file, locked as being written until it is closed
    std::unique_ptr<PartialFileRecord> m_record; // the temporary file's note, until it is placed or removed
    QString m_temporaryName;
    QString m_temporaryPath;
    QString m_writtenPath;
    _mat_t *m_mat = nullptr;
    DiskReservation m_reservation;
    // Reserved before each of matio's writes: twice the most that one took, at least 1 MiB.
    unsigned long long m_writeReserve = 1ULL << 20;
    bool m_committed = false;
};
