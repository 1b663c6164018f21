#pragma once

#include <QByteArray>
#include <QDir>
#include <QMap>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

// One start of MATLAB: its program, the arguments and the folder it starts in.
struct MatlabCommand
{
    QString program;
    QStringList arguments;
    QString workingDirectory;

    bool operator==(const MatlabCommand &) const = default;
};

// One MATLAB installation: its version text and its program. A release may be
// installed in several folders; each is an installation of its own.
struct MatlabInstallation
{
    QByteArray version;
    QString program;

    bool operator==(const MatlabInstallation &) const = default;
};

// Knows the MATLAB installations of this machine and starts MATLAB in them to install
// or remove the toolchain.
//
// An installation is named by its MATLAB version text (digit, point, two digits: 9.14
// for R2023a) and its program. The helper remembers the toolchain version each MATLAB
// version reports installed (version files that the toolchain writes from inside
// MATLAB, one per version) and the installations and removals it started that MATLAB
// has not reported back on yet.
//
// MATLAB is started from a queue, one command after the other, on the helper's own
// thread. Any thread may call the helper; the tables are guarded by a lock of their
// own that is never held while MATLAB is started.
class MatlabHelper
{
public:
    static constexpr char kFolderName[] = "MatlabHelper";
    static constexpr char kVersionFolderName[] = "MatlabToolchainVersion";
    static constexpr char kInstallStatement[] = "installHalvoraToolchain";
    static constexpr char kUninstallStatement[] = "uninstallHalvoraToolchain";

    // Runs the program of a command and returns once it has ended (at once where its
    // end is not followed); false when it could not be started.
    using Launcher = std::function<bool(const MatlabCommand &)>;
    // Told on the helper's thread, after each command, of the MATLAB version it was
    // for and whether MATLAB could be started; not while the helper stops.
    using Ended = std::function<void(const QByteArray &matlabVersion, bool started)>;

    struct Settings
    {
        // The folders MATLAB is looked for in (see MatlabLocator); the configured ones
        // when not given.
        std::optional<QStringList> installationRoots;
        // When not given, MATLAB is started on its own, as MATLAB's launcher does
        // elsewhere, so that it runs on when the program ends, and its end is waited
        // for (but not while the helper stops).
        Launcher launch;
        Ended ended;
    };

    // Starts MATLAB on its own and returns at once.
    static bool startDetached(const MatlabCommand &command);
    // Whether MATLAB's report flags tell of a failure: every flag but 2, which is a
    // note of the toolchain's.
    static bool reportsFailure(int flags) { return (flags & ~2) != 0; }

    // Finds the installations and reads the installed toolchain versions; throws
    // std::system_error when the command thread cannot be started.
    explicit MatlabHelper(Settings settings = {});
    // Drops the commands still queued; a command being started is waited for.
    ~MatlabHelper();

    MatlabHelper(const MatlabHelper &) = delete;
    MatlabHelper &operator=(const MatlabHelper &) = delete;

    // Queues MATLAB with the install statement in startFolder. On 0 records the
    // toolchain version as pending (a pending record of that MATLAB stays as it is).
    // -1 when there is no installation of that version (and program, when given).
    int installToolchain(const QByteArray &matlabVersion, const QByteArray &startFolder,
                         const QByteArray &toolchainVersion, const QString &program = {});
    // The same with the uninstall statement; a removal is recorded as pending too.
    int uninstallToolchain(const QByteArray &matlabVersion, const QByteArray &startFolder, const QString &program = {});
    // MATLAB's report: progress 100 with no flag other than 2 ends the pending
    // installation (the toolchain is recorded) or removal (its record goes). A report
    // that no request of this helper waits for (MATLAB started by an earlier run of
    // the program) reads what MATLAB wrote instead.
    void completeInstallation(const QByteArray &matlabVersion, int progress, int flags, bool isUninstall);
    // 0 when the command was queued (nothing is known of MATLAB's success yet), -1
    // when there is no installation of that version. MATLAB is started from the given
    // program, which must be one of that version's; without one, from the version's
    // first installation.
    int runMatlab(const QByteArray &matlabVersion, const QByteArray &statement, const QByteArray &startFolder,
                  const QString &program = {});

    // Every installation, by version text, those of one version in the order found.
    QList<MatlabInstallation> installations() const;
    // MATLAB version -> the toolchain version installed there.
    QMap<QByteArray, QByteArray> toolchainVersions() const;
    // MATLAB version -> the toolchain version being installed or removed there.
    QMap<QByteArray, QByteArray> pendingToolchains() const;
    // The helper's folder; empty when it could not be made.
    QString folderPath() const;

    // "R2023a" -> "9.14". Throws std::invalid_argument for a release before R2006a or
    // a text that is no release name.
    static QByteArray readableMatlabVersion(const QByteArray &release);
    // "9.14" -> "R2023a", the inverse of readableMatlabVersion. Throws
    // std::invalid_argument or std::out_of_range for a text that is no version.
    static QByteArray matlabVersionNumber(const QByteArray &version);
    // Records the installation a path inside a release folder belongs to: the version
    // comes from the last folder of the path named as a release (R2023a), and the
    // program is the release folder's. A path without such a folder, or below a
    // ProgramData folder, is left out; a release folder found before stays once.
    static void addInstallationPath(QList<MatlabInstallation> &installations, const QString &path);
    // "x_9_14.json" -> "9.14"; nothing for a name that is no version file's.
    static std::optional<QByteArray> versionOfVersionFile(const QString &fileName);

private:
    void findInstallations(const QStringList &roots);
    void readToolchainVersions();
    // A command and the MATLAB version it is for.
    struct Queued
    {
        MatlabCommand command;
        QByteArray matlabVersion;
    };

    void commandWorker();
    std::optional<Queued> takeCommand();
    bool isRunning();
    bool runUntilEnded(const MatlabCommand &command);

    std::optional<QDir> m_folder;
    Launcher m_launch;
    Ended m_ended;

    mutable std::mutex m_tablesLock;
    QList<MatlabInstallation> m_installations;
    QMap<QByteArray, QByteArray> m_toolchainVersions;
    QMap<QByteArray, QByteArray> m_pendingToolchains;

    std::mutex m_queueLock;
    std::condition_variable m_queueChanged;
    std::deque<Queued> m_queue;
    bool m_running = true;
    std::thread m_worker;
};
