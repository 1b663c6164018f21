#pragma once

#include <QString>

// A claim on a path that lasts while this object holds it and ends with its holder:
// the system releases the lock when the process that took it ends, however it ends,
// so a claim never outlives its program. Nothing is read from the lock file, so a
// process ID that a sandbox gives every program alike cannot keep a claim alive.
class HeldFileLock
{
public:
    enum class Outcome { Taken, HeldElsewhere, Failed };

    explicit HeldFileLock(QString path);
    ~HeldFileLock();
    HeldFileLock(const HeldFileLock &) = delete;
    HeldFileLock &operator=(const HeldFileLock &) = delete;

    // Takes the claim without waiting; on Failed, error says why (as the system does).
    Outcome tryLock(QString *error = nullptr);
    bool isLocked() const { return m_descriptor >= 0; }
    // Lets go of the claim and removes the lock file.
    void unlock();

    const QString &path() const { return m_path; }

private:
    QString m_path;
    int m_descriptor = -1;
};
