/*
 * Finds the MATLAB installations, converts between release names and version texts, keeps the
 * installed and pending toolchain versions, and runs MATLAB commands one at a time on a worker
 * thread. The constructor starts the worker, then fills the installation table from the locator's
 * folders and the version table from JSON files in the helper's folder. installToolchain and
 * uninstallToolchain go through runMatlab, which picks an installation under m_tablesLock, queues
 * a command under m_queueLock and wakes the worker. When it returns 0 they record a pending entry,
 * which completeInstallation later moves into the version table. The worker takes commands until
 * the destructor clears m_running, launches each through m_launch and reports through m_ended.
 */
#include "MatlabHelper.h"

#include "ApplicationFolders.h"
#include "MatlabLocator.h"
#include "RegularFile.h"

#include <QDebug>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include <signal.h>

namespace {

// The number C's atoi reads at the start of the text: optional blanks and sign, then
// digits; 0 when there are none.
int leadingNumber(const QByteArray &text)
{
    return std::atoi(text.constData());
}

// Read as C's stof does, but with "." as the decimal point whatever the user's locale:
// Qt sets the C locale from the environment, and "9.14" would read as 9 under a
// locale with a decimal comma.
float readFloat(const QByteArray &text)
{
    float value = 0;
    const char *begin = text.constData();
    const char *end = begin + text.size();
    while (begin != end && (*begin == ' ' || *begin == '\t'))
        ++begin;
    const auto [stop, error] = std::from_chars(begin, end, value);
    if (error == std::errc::invalid_argument || stop == begin)
        throw std::invalid_argument("invalid stof argument");
    if (error == std::errc::result_out_of_range)
        throw std::out_of_range("stof argument out of range");
    return value;
}

// printf's "%f" of the value, locale-independent.
QByteArray sixDecimals(float value)
{
    std::array<char, 64> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, 6);
    return QByteArray(buffer.data(), result.ptr - buffer.data());
}

// Whether a process that is not this program's child still runs. One that has ended
// but was not reaped (nobody reaps in some containers) has ended.
bool processRunning(qint64 processId)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(processId));
    if (stat.open(QIODevice::ReadOnly)) {
        // pid (name) state ...: the name may hold anything, the state follows its last ")".
        const QByteArray line = stat.readAll();
        const qsizetype nameEnd = line.lastIndexOf(')');
        // State Z is a zombie that has ended; a line without ")" or too short to hold a state
        // counts as running.
        return nameEnd < 0 || nameEnd + 2 >= line.size() || line[nameEnd + 2] != 'Z';
    }
    // Without a readable stat file, kill with signal 0 only checks the process: success or EPERM
    // means it exists, ESRCH means it is gone.
    return ::kill(pid_t(processId), 0) == 0 || errno == EPERM;
}

} // namespace

bool MatlabHelper::startDetached(const MatlabCommand &command)
{
    if (QProcess::startDetached(command.program, command.arguments, command.workingDirectory))
        return true;
    qWarning() << "Could not start MATLAB" << command.program;
    return false;
}

// The helper's thread: MATLAB runs on its own, so that it outlives the program; its
// end is looked for now and then, and no longer once the helper stops.
bool MatlabHelper::runUntilEnded(const MatlabCommand &command)
{
    qint64 processId = 0;
    if (!QProcess::startDetached(command.program, command.arguments, command.workingDirectory, &processId)) {
        qWarning() << "Could not start MATLAB" << command.program;
        return false;
    }
    std::unique_lock lock(m_queueLock);
    // wait_for releases m_queueLock while it waits, so runMatlab can queue meanwhile. The
    // destructor's notify_all wakes it at once; otherwise the process is checked again every 250
    // ms. Returning true does not say how MATLAB ended.
    while (m_running && processRunning(processId))
        m_queueChanged.wait_for(lock, std::chrono::milliseconds(250));
    return true;
}

// Without a given launcher, runUntilEnded starts and follows each command.
MatlabHelper::MatlabHelper(Settings settings)
    : m_folder(ApplicationFolders::instance().subFolder(ApplicationFolders::ProgramDataFolder, kFolderName))
    , m_launch(settings.launch ? std::move(settings.launch)
                               : Launcher([this](const MatlabCommand &command) { return runUntilEnded(command); }))
    , m_ended(std::move(settings.ended))
{
    // std::thread throws std::system_error (resource unavailable) when it cannot start.
    m_worker = std::thread([this] { commandWorker(); });
    findInstallations(settings.installationRoots.value_or(MatlabLocator::configuredRoots()));
    if (m_folder)
        readToolchainVersions();
}

MatlabHelper::~MatlabHelper()
{
    {
        std::lock_guard lock(m_queueLock);
        m_running = false;
        // Clearing the queue under the lock means takeCommand sees m_running false and returns
        // nothing instead of a queued command.
        m_queue.clear();
    }
    // notify_all wakes both takeCommand's wait and runUntilEnded's wait_for, so the join only
    // waits for the launcher call under way to return.
    m_queueChanged.notify_all();
    if (m_worker.joinable())
        m_worker.join();
}

QString MatlabHelper::folderPath() const
{
    return m_folder ? m_folder->absolutePath() : QString();
}

void MatlabHelper::findInstallations(const QStringList &roots)
{
    QList<MatlabInstallation> found;
    for (const QString &folder : MatlabLocator::installationFolders(roots))
        addInstallationPath(found, MatlabLocator::executable(folder));
    // The list is built without the lock and swapped in whole, so readers see either the old or
    // the new table.
    std::lock_guard lock(m_tablesLock);
    m_installations = found;
}

void MatlabHelper::addInstallationPath(QList<MatlabInstallation> &installations, const QString &path)
{
    // The release is the installation's own folder: a folder above it may carry a
    // release's name too (an older install kept as "R2018-old").
    static const QRegularExpression releaseName(QStringLiteral("^R20\\d\\d[ab]$"));
    const QStringList folders = path.split(QLatin1Char('/'));
    qsizetype releaseAt = folders.size() - 1;
    // For "/opt/R2023a/bin/matlab" the search from the end stops at index 2, "R2023a" (index 0 is
    // the empty text before the leading slash).
    while (releaseAt >= 0 && !releaseName.match(folders.at(releaseAt)).hasMatch())
        --releaseAt;
    if (releaseAt < 0) {
        qDebug() << "Leaving out" << path << "as MATLAB: none of its folders is named as a release (R2023a)";
        return;
    }
    // Releases keep their support packages below a ProgramData folder on some systems.
    if (path.contains(QLatin1String("/ProgramData/")))
        return;
    const QString root = folders.mid(0, releaseAt + 1).join(QLatin1Char('/'));
    QByteArray version;
    try {
        version = readableMatlabVersion(folders.at(releaseAt).toLatin1());
    } catch (const std::exception &error) {
        qDebug() << error.what();
        return;
    }
    const MatlabInstallation installation{version, MatlabLocator::executable(root)};
    if (installations.contains(installation))
        return;
    // Ordered by version; a later folder of one version after the earlier ones.
    const auto after = std::find_if(installations.cbegin(), installations.cend(),
                                    [&version](const MatlabInstallation &known) { return known.version > version; });
    // find_if gives the first installation with a greater version text; inserting there puts equal
    // versions in found order. Versions compare as byte texts.
    installations.insert(after - installations.cbegin(), installation);
}

QByteArray MatlabHelper::readableMatlabVersion(const QByteArray &release)
{
    // Requires at least six characters; the year is read from the fourth and fifth, the half from
    // the sixth, so "R2023a" gives year 23 and 'a'.
    if (release.size() <= 5 || !release.contains("R20"))
        throw std::invalid_argument("Unkown readable MATLAB type");
    const int year = leadingNumber(release.mid(3, 2));
    const char letter = release.at(5);
    float version = 0;
    // Each year adds 0.02 and a 'b' half 0.01: R2023a gives 9.005 + 7 × 0.02 = 9.145, R2023b
    // 9.155, R2012a 8.005, R2006a 7.025.
    if (year >= 16)
        version = 9.005f + float(year - 16) * 0.02f;
    else if (year >= 12)
        version = 8.005f + float(year - 12) * 0.02f;
    else if (year >= 6)
        version = 7.025f + float(year - 6) * 0.02f;
    else
        throw std::invalid_argument("Unkown readable MATLAB type");
    if (letter == 'b')
        version += 0.01f;
    // The extra 0.005 puts the value inside the wanted hundredth, so cutting "9.145000" to four
    // characters gives "9.14" without float error dropping it to "9.13".
    return sixDecimals(version).left(4);
}

QByteArray MatlabHelper::matlabVersionNumber(const QByteArray &version)
{
    // Longer than five characters cannot be digit, point and two digits; readFloat throws for text
    // that is not a number.
    if (version.isEmpty() || version.size() > 5)
        throw std::invalid_argument("Unkown MATLAB version");
    // The added 0.001 keeps 9.14, stored as 9.1399…, from truncating to 13 hundredths.
    const float value = readFloat(version) + 0.001f;
    int half = 0;
    int year = 0;
    if (value >= 9.0f) {
        // "9.14": half = 14, year = 14 / 2 + 16 = 23, and the even half gives 'a': "R2023a";
        // "9.15" gives 15, year 23, 'b'.
        half = int((value - 9.0f) * 100.0f);
        year = half / 2 + 16;
    } else if (value >= 8.0f) {
        half = int((value - 8.0f) * 100.0f);
        year = half / 2 + 12;
    } else if (value >= 7.02f) {
        half = int((value - 7.02f) * 100.0f);
        year = half / 2 + 6;
    } else {
        throw std::invalid_argument("Unkown MATLAB version");
    }
    QByteArray release("R20");
    if (year < 10)
        release += '0';
    release += QByteArray::number(year);
    release += (half % 2 == 1) ? 'b' : 'a';
    return release;
}

std::optional<QByteArray> MatlabHelper::versionOfVersionFile(const QString &fileName)
{
    const QByteArray name = QFile::encodeName(fileName);
    if (name.size() <= 4 || !name.contains(".json"))
        return std::nullopt;
    const qsizetype first = name.indexOf('_');
    const qsizetype last = name.lastIndexOf('_');
    if (first < 0)
        return std::nullopt;
    // "x_9_14.json": after the first '_' atoi reads 9 (stopping at the next '_'), after the last
    // 14; "x_9_5.json" pads the minor to "9.05".
    const int major = leadingNumber(name.mid(first + 1));
    const int minor = leadingNumber(name.mid(last + 1));
    QByteArray version = QByteArray::number(major) + '.';
    if (minor <= 9)
        version += '0';
    return version + QByteArray::number(minor);
}

void MatlabHelper::readToolchainVersions()
{
    QMap<QByteArray, QByteArray> versions;
    QDir folder = *m_folder;
    if (folder.cd(QLatin1String(kVersionFolderName))) {
        // Hidden and system files are listed too; the listing is unsorted, so which of two files
        // of one version is read first depends on it.
        for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted)) {
            if (name.size() <= 4 || !name.contains(QLatin1String(".json")))
                continue;
            const std::optional<QByteArray> matlabVersion = versionOfVersionFile(name);
            std::string toolchainVersion;
            try {
                if (!matlabVersion)
                    throw std::invalid_argument("no version in the file name");
                // A version file of a line; a far larger one is not read.
                const regularfile::Content content = regularfile::read(folder.filePath(name), 64 * 1024);
                if (!content.read())
                    throw std::invalid_argument("unreadable");
                // One JSON value; what follows it is not looked at.
                std::istringstream stream(content.bytes.toStdString());
                nlohmann::json document;
                stream >> document;
                // at throws for a document without "ToolchainVersion" and get throws when it is no
                // string; both, like a bad name or JSON, skip the file.
                toolchainVersion = document.at("ToolchainVersion").get<std::string>();
            } catch (const std::exception &) {
                qDebug() << "Could not parse version file" << name;
                continue;
            }
            if (!versions.contains(*matlabVersion))
                versions.insert(*matlabVersion, QByteArray::fromStdString(toolchainVersion));
        }
    }
    std::lock_guard lock(m_tablesLock);
    m_toolchainVersions = versions;
}

int MatlabHelper::installToolchain(const QByteArray &matlabVersion, const QByteArray &startFolder,
                                   const QByteArray &toolchainVersion, const QString &program)
{
    const int result = runMatlab(matlabVersion, kInstallStatement, startFolder, program);
    if (result == 0) {
        std::lock_guard lock(m_tablesLock);
        // A request already pending for the version keeps its toolchain version; a second install
        // does not overwrite it.
        if (!m_pendingToolchains.contains(matlabVersion))
            m_pendingToolchains.insert(matlabVersion, toolchainVersion);
    }
    return result;
}

int MatlabHelper::uninstallToolchain(const QByteArray &matlabVersion, const QByteArray &startFolder,
                                     const QString &program)
{
    {
        std::lock_guard lock(m_tablesLock);
        const bool known = std::any_of(m_installations.cbegin(), m_installations.cend(),
                                       [&](const MatlabInstallation &installation) {
                                           return installation.version == matlabVersion;
                                       });
        if (!known)
            qDebug().noquote() << "No MATLAB installation with version " + QString::fromLocal8Bit(matlabVersion)
                                      + " available";
    }
    const int result = runMatlab(matlabVersion, kUninstallStatement, startFolder, program);
    if (result == 0) {
        std::lock_guard lock(m_tablesLock);
        if (!m_pendingToolchains.contains(matlabVersion))
            m_pendingToolchains.insert(matlabVersion, QByteArray());
    }
    return result;
}

void MatlabHelper::completeInstallation(const QByteArray &matlabVersion, int progress, int flags, bool isUninstall)
{
    bool requested = false;
    {
        // The lock is released before the re-read below, since readToolchainVersions takes
        // m_tablesLock itself and std::mutex is not recursive.
        std::lock_guard lock(m_tablesLock);
        const auto pending = m_pendingToolchains.constFind(matlabVersion);
        requested = pending != m_pendingToolchains.constEnd();
        if (!requested)
            qDebug().noquote() << "No pending installation with version " + QString::fromLocal8Bit(matlabVersion);
        // A report still running or failed leaves the pending record for a later report; the
        // lock_guard unlocks on this return.
        if (progress != 100 || reportsFailure(flags))
            return;
        if (requested) {
            if (isUninstall)
                m_toolchainVersions.remove(matlabVersion);
            else
                m_toolchainVersions.insert(matlabVersion, pending.value());
            // Once recorded, the pending entry goes, so a repeated final report counts as
            // unrequested and re-reads the files.
            m_pendingToolchains.remove(matlabVersion);
            return;
        }
    }
    // Nothing of this run asked for it (MATLAB was started before the program last
    // began): what MATLAB wrote says what is installed there now.
    if (m_folder)
        readToolchainVersions();
}

int MatlabHelper::runMatlab(const QByteArray &matlabVersion, const QByteArray &statement, const QByteArray &startFolder,
                            const QString &program)
{
    QString chosen;
    {
        std::lock_guard lock(m_tablesLock);
        for (const MatlabInstallation &installation : std::as_const(m_installations)) {
            // An empty program takes the first installation of the version in table order, the
            // earliest found.
            if (installation.version == matlabVersion && (program.isEmpty() || installation.program == program)) {
                chosen = installation.program;
                break;
            }
        }
    }
    if (chosen.isEmpty()) {
        qInfo().noquote() << "No MATLAB installation with version " + QString::fromLocal8Bit(matlabVersion)
                                 + " available" + (program.isEmpty() ? QString() : QStringLiteral(" at ") + program);
        return -1;
    }
    const QString folder = QFile::decodeName(startFolder);
    // MATLAB runs with -sd startFolder, the statement after -r, and no splash, with the start
    // folder as working directory.
    MatlabCommand command{chosen,
                          {QStringLiteral("-sd"), folder, QStringLiteral("-r"), QString::fromLatin1(statement),
                           QStringLiteral("-nosplash")},
                          folder};
    {
        std::lock_guard lock(m_queueLock);
        m_queue.push_back({std::move(command), matlabVersion});
    }
    // Notified after the lock is released, so the woken worker can take the command at once.
    m_queueChanged.notify_one();
    return 0;
}

std::optional<MatlabHelper::Queued> MatlabHelper::takeCommand()
{
    std::unique_lock lock(m_queueLock);
    // Waits until there is a command or the helper stops; stopping wins over a queued command.
    m_queueChanged.wait(lock, [this] { return !m_queue.empty() || !m_running; });
    if (!m_running)
        return std::nullopt;
    Queued queued = std::move(m_queue.front());
    m_queue.pop_front();
    return queued;
}

bool MatlabHelper::isRunning()
{
    std::lock_guard lock(m_queueLock);
    return m_running;
}

// The helper's own thread: one command at a time, in the order queued, each to its end.
void MatlabHelper::commandWorker()
{
    while (std::optional<Queued> queued = takeCommand()) {
        qDebug() << "Starting MATLAB:" << queued->command.program << queued->command.arguments;
        const bool started = m_launch(queued->command);
        if (m_ended && isRunning())
            m_ended(queued->matlabVersion, started);
    }
}

QList<MatlabInstallation> MatlabHelper::installations() const
{
    std::lock_guard lock(m_tablesLock);
    // Copies under the lock; QList and QMap are implicitly shared, so the copy is cheap and the
    // caller holds no lock.
    return m_installations;
}

QMap<QByteArray, QByteArray> MatlabHelper::toolchainVersions() const
{
    std::lock_guard lock(m_tablesLock);
    return m_toolchainVersions;
}

QMap<QByteArray, QByteArray> MatlabHelper::pendingToolchains() const
{
    std::lock_guard lock(m_tablesLock);
    return m_pendingToolchains;
}
