// Every program built under tests/ passes through here before anything else runs: a
// test program started by hand (from a shell, a debugger or an IDE's test runner)
// works in folders of its own, as one that ctest starts through cmake/run-isolated.sh
// does, so that no test reads or removes a user's downloaded logs, application logs,
// binaries or trash. The folders are removed when the program ends, and when it is
// stopped by Ctrl-C, SIGTERM (an IDE's stop button) or SIGHUP, after the programs the run
// started have ended (they get the stop too); the folders of a run that was killed
// outright are removed by the next run that starts below the same folder. QtTest's stack
// dump on a signal is off in such a run: it forks a debugger from within the signal
// handler, which never returns when the signal came while the allocator held its locks
// (QTEST_DISABLE_STACK_DUMP=0 brings it back); and the kit's main starts QtTest without
// its crash handler there, which took a stop for a crash.
//
// cmake/run-isolated.sh removes the folder of a ctest run through the same removal: it
// starts the test program with HALVORA_TEST_REMOVE_ROOT naming that folder.
//
// A program started with the kit's environment keeps it: ctest's runs, and the
// programs that a test starts in turn. That environment is recognised by its proof, not
// by how its paths read: HALVORA_TEST_ROOT holds a token file (0600, the user's) whose
// token HALVORA_TEST_TOKEN repeats, and every folder variable leads, once resolved,
// below a folder of that token.

#include "TestIsolation.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace {

// The variables that lead a program to a user's folders, with the folder of the
// private root that takes each one's place.
struct Folder
{
    const char *variable;
    const char *name;
};
constexpr std::array<Folder, 8> privateFolders{{
    {"HOME", "home"},
    {"XDG_DATA_HOME", "data"},
    {"XDG_CONFIG_HOME", "config"},
    {"XDG_CACHE_HOME", "cache"},
    {"XDG_STATE_HOME", "state"},
    {"XDG_CONFIG_DIRS", "config-dirs"},
    {"XDG_RUNTIME_DIR", "runtime"},
    {"TMPDIR", "tmp"},
}};

constexpr const char *rootVariable = "HALVORA_TEST_ROOT";
constexpr const char *removeRootVariable = "HALVORA_TEST_REMOVE_ROOT";
constexpr const char *tokenVariable = "HALVORA_TEST_TOKEN";
constexpr const char *folderPrefix = "hl-test.";
// In each folder of a run: the token, and the lock that its owner holds while it runs,
// naming the owner's process and its start.
constexpr const char *tokenFileName = ".halvora-test-token";
constexpr const char *ownerFileName = ".halvora-test-owner";
constexpr std::size_t tokenLength = 32;
// A socket's path has 108 bytes (Qt takes 106); the runtime folder leaves most of them
// to the names below it.
constexpr std::size_t runtimeFolderLength = 40;

// A folder this run made, with what finds it again without its path: the run's working
// folder and the folders above it may change.
struct OwnedFolder
{
    int parent = -1;
    char name[32] = {};
    char path[4096] = {};
    ino_t inode = 0;
    int ownerLock = -1;
};

// Plain storage: no destructor of a static object may run before the removal does, and
// a signal handler reads it.
std::array<OwnedFolder, 2> ownFolders;
volatile sig_atomic_t ownFolderCount = 0;
pid_t ownerProcess = 0;

// ---- Removal, from directory descriptors, safe in a signal handler -----------------

// The file system and mount a removal stays on: it never empties a folder mounted below.
struct Mount
{
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint64_t id = 0;
    bool hasId = false;
};

std::optional<Mount> mountOf(int directory, const char *name, int flags)
{
    struct statx status
    {
    };
    if (::statx(directory, name, flags | AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE | STATX_MODE | STATX_MNT_ID,
                &status)
            != 0
        || !S_ISDIR(status.stx_mode))
        return std::nullopt;
    return Mount{status.stx_dev_major, status.stx_dev_minor, status.stx_mnt_id, (status.stx_mask & STATX_MNT_ID) != 0};
}

bool sameMount(const std::optional<Mount> &found, const Mount &mount)
{
    return found && found->major == mount.major && found->minor == mount.minor
           && (!mount.hasId || !found->hasId || found->id == mount.id);
}

constexpr int maximumDepth = 128;
bool removeFolder(int parent, const char *name, const Mount &mount, int depth);

// Empties a folder; false when something stays (a mount, a folder too deep). The top
// folder's owner lock goes last: a folder that stays keeps it, for a later run to find.
bool removeContents(int folder, const Mount &mount, int depth)
{
    const char *last = depth == 0 ? ownerFileName : nullptr;
    // Entries removed while the folder is read may be read again or missed: read it until
    // a reading finds nothing, or removes nothing more.
    for (int reading = 0; reading < 8; ++reading) {
        if (::lseek(folder, 0, SEEK_SET) != 0)
            return false;
        alignas(8) char buffer[2048];
        bool found = false;
        bool removed = false;
        ssize_t length = 0;
        while ((length = ::getdents64(folder, buffer, sizeof buffer)) > 0) {
            for (ssize_t offset = 0; offset < length;) {
                const auto *entry = reinterpret_cast<const struct dirent64 *>(buffer + offset);
                offset += entry->d_reclen;
                const char *name = entry->d_name;
                if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0
                    || (last && std::strcmp(name, last) == 0))
                    continue;
                found = true;
                if (::unlinkat(folder, name, 0) == 0 || errno == ENOENT)
                    removed = true;
                else if (errno == EISDIR && removeFolder(folder, name, mount, depth + 1))
                    removed = true;
            }
        }
        if (length < 0)
            return false;
        if (!found)
            return !last || ::unlinkat(folder, last, 0) == 0 || errno == ENOENT;
        if (!removed)
            return false;
    }
    return false;
}

// Removes a folder of the given mount and all below it, making each level removable (a
// test may leave one unreadable); never follows a link, never enters another mount.
bool removeFolder(int parent, const char *name, const Mount &mount, int depth)
{
    if (depth > maximumDepth)
        return false;
    int folder = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0 && errno == EACCES) {
        struct stat status
        {
        };
        if (!sameMount(mountOf(parent, name, 0), mount) || ::fstatat(parent, name, &status, AT_SYMLINK_NOFOLLOW) != 0
            || !S_ISDIR(status.st_mode))
            return false;
        ::fchmodat(parent, name, (status.st_mode & 07777) | S_IRWXU, 0);
        folder = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (folder < 0)
        return false;
    if (!sameMount(mountOf(folder, "", AT_EMPTY_PATH), mount)) {
        ::close(folder);
        return false;
    }
    struct stat status
    {
    };
    if (::fstat(folder, &status) == 0 && (status.st_mode & S_IRWXU) != S_IRWXU)
        ::fchmod(folder, (status.st_mode & 07777) | S_IRWXU);
    const bool emptied = removeContents(folder, mount, depth);
    ::close(folder);
    return emptied && ::unlinkat(parent, name, AT_REMOVEDIR) == 0;
}

// Removes a folder below `parent` with all it holds, on the mount of `parent`, where the
// folder was made: something mounted on the folder itself is not entered either.
bool removeTree(int parent, const char *name)
{
    const std::optional<Mount> mount = mountOf(parent, "", AT_EMPTY_PATH);
    return mount && removeFolder(parent, name, *mount, 0);
}

void removeOwnFolders()
{
    // A child forked without a new program shares the variables but not the folders.
    if (::getpid() != ownerProcess)
        return;
    for (int index = 0; index < ownFolderCount; ++index) {
        const OwnedFolder &folder = ownFolders[std::size_t(index)];
        struct stat status
        {
        };
        // Only the folder this run made, should a test have put another in its place.
        if (::fstatat(folder.parent, folder.name, &status, AT_SYMLINK_NOFOLLOW) == 0 && status.st_ino == folder.inode)
            removeTree(folder.parent, folder.name);
    }
}

// ---- The programs a run started, stopped with it ----------------------------------

// Calls visit with each process whose parent is this one, read from /proc (this kernel
// keeps no list of a process's children there); safe in a signal handler.
template<typename Visit>
void forEachChild(Visit visit)
{
    const pid_t self = ::getpid();
    const int processes = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (processes < 0)
        return;
    alignas(8) char buffer[4096];
    ssize_t length = 0;
    while ((length = ::getdents64(processes, buffer, sizeof buffer)) > 0) {
        for (ssize_t offset = 0; offset < length;) {
            const auto *entry = reinterpret_cast<const struct dirent64 *>(buffer + offset);
            offset += entry->d_reclen;
            const std::size_t nameLength = std::strlen(entry->d_name);
            pid_t process = 0;
            for (std::size_t index = 0; index < nameLength && process >= 0; ++index) {
                const char digit = entry->d_name[index];
                process = digit >= '0' && digit <= '9' && process < 100'000'000 ? process * 10 + (digit - '0') : -1;
            }
            if (process <= 0)
                continue;
            char path[32] = {};
            std::memcpy(path, entry->d_name, nameLength);
            std::memcpy(path + nameLength, "/stat", 6);
            const int file = ::openat(processes, path, O_RDONLY | O_CLOEXEC);
            if (file < 0)
                continue;
            char stat[512] = {};
            const ssize_t read = ::read(file, stat, sizeof stat - 1);
            ::close(file);
            // After the name in parentheses: the state, then the parent.
            const char *fields = read > 0 ? std::strrchr(stat, ')') : nullptr;
            if (!fields || fields[1] != ' ' || fields[2] == '\0' || fields[3] != ' ')
                continue;
            pid_t parent = 0;
            for (const char *digit = fields + 4; *digit >= '0' && *digit <= '9'; ++digit)
                parent = parent * 10 + (*digit - '0');
            if (parent == self)
                visit(process);
        }
    }
    ::close(processes);
}

bool hasChildren()
{
    bool found = false;
    forEachChild([&found](pid_t) { found = true; });
    return found;
}

// The programs a test started get the stop too (a stop button reaches the test program
// alone) and are waited for, so that none writes into the folders once they are gone;
// one that has not ended within seconds is killed.
void stopOwnPrograms(int signal)
{
    forEachChild([signal](pid_t child) { ::kill(child, signal); });
    constexpr int pauses = 500;
    constexpr struct timespec pause
    {
        0, 20'000'000
    };
    for (int waited = 0; waited < 2 * pauses; ++waited) {
        if (waited == pauses)
            forEachChild([](pid_t child) { ::kill(child, SIGKILL); });
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        if (!hasChildren())
            return;
        ::nanosleep(&pause, nullptr);
    }
}

// Set by the first stop; any later one, on whatever thread it lands, waits for its end.
std::atomic_flag stopBegun = ATOMIC_FLAG_INIT;

// Ctrl-C, an IDE's stop button, a closed terminal: the programs the run started end, the
// folders go, and the program still ends by the signal. The handler stays in place until
// then: a second Ctrl-C, or Ctrl-C held down, lands on another thread while the first
// removes the folders (the handler's mask holds only on its own thread), and the
// signal's default there would end the program with the folders half removed and its
// children still writing. That thread waits instead for the first stop's end.
void stoppedBySignal(int signal)
{
    if (stopBegun.test_and_set()) {
        constexpr struct timespec pause
        {
            1, 0
        };
        for (;;)
            ::nanosleep(&pause, nullptr);
    }
    const int error = errno;
    if (::getpid() == ownerProcess)
        stopOwnPrograms(signal);
    removeOwnFolders();
    ownFolderCount = 0;
    errno = error;
    // The signal's default ends the program once the handler returns (it stays pending
    // until then, blocked by the handler's mask).
    struct sigaction byDefault
    {
    };
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    ::sigaction(signal, &byDefault, nullptr);
    ::raise(signal);
}

constexpr std::array<int, 3> stoppingSignals{SIGINT, SIGTERM, SIGHUP};

void removeOnStoppingSignals()
{
    for (const int signal : stoppingSignals) {
        struct sigaction previous
        {
        };
        // A signal the caller ignores (nohup, a background job) stays ignored.
        if (::sigaction(signal, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN)
            continue;
        struct sigaction action
        {
        };
        action.sa_handler = stoppedBySignal;
        sigfillset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(signal, &action, nullptr);
    }
}

// ---- The kit's environment, recognised by its proof ---------------------------------

std::optional<std::string> resolved(const char *path)
{
    if (!path || !*path)
        return std::nullopt;
    std::error_code error;
    std::string found = std::filesystem::weakly_canonical(path, error).string();
    while (found.size() > 1 && found.back() == '/')
        found.pop_back();
    if (error || found.empty() || found.front() != '/')
        return std::nullopt;
    return found;
}

// A folder of the user's alone that holds the token file of the given token.
bool holdsToken(const std::string &folder, std::string_view token)
{
    struct stat status
    {
    };
    if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid()
        || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return false;
    const int file = ::open((folder + '/' + tokenFileName).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (file < 0)
        return false;
    char bytes[2 * tokenLength] = {};
    const bool mine = ::fstat(file, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == ::geteuid()
                      && (status.st_mode & 07777) == 0600;
    const ssize_t length = mine ? ::read(file, bytes, sizeof bytes) : -1;
    ::close(file);
    return length >= 0 && std::string_view(bytes, std::size_t(length)) == token;
}

// Below (never at) a folder of the token.
bool belowTokenFolder(const std::string &path, std::string_view token)
{
    for (std::size_t end = path.rfind('/'); end != std::string::npos && end > 0; end = path.rfind('/', end - 1)) {
        if (holdsToken(path.substr(0, end), token))
            return true;
    }
    return false;
}

bool kitEnvironmentStands()
{
    const char *token = std::getenv(tokenVariable);
    if (!token || std::strlen(token) != tokenLength)
        return false;
    const std::optional<std::string> root = resolved(std::getenv(rootVariable));
    if (!root || !holdsToken(*root, token))
        return false;
    for (const Folder &folder : privateFolders) {
        const char *value = std::getenv(folder.variable);
        if (!value || !*value)
            return false;
        // XDG_CONFIG_DIRS is a list.
        const std::string_view list(value);
        for (std::size_t start = 0; start <= list.size();) {
            const std::size_t end = std::min(list.find(':', start), list.size());
            const std::optional<std::string> path = resolved(std::string(list.substr(start, end - start)).c_str());
            if (!path || !belowTokenFolder(*path, token))
                return false;
            start = end + 1;
        }
    }
    return true;
}

// ---- A by-hand run's own folders ----------------------------------------------------

[[noreturn]] void refuse(const char *what)
{
    const int error = errno;
    removeOwnFolders();
    std::fprintf(stderr,
                 "This test program cannot make private folders (%s: %s), and it must not run in the user's own.\n"
                 "Run it through ctest instead: ctest -R <test> in the build folder.\n",
                 what, std::strerror(error));
    std::_Exit(2);
}

// The caller's temporary folder as an absolute path without links, or /tmp.
std::string temporaryBase()
{
    if (const std::optional<std::string> tmp = resolved(std::getenv("TMPDIR"))) {
        struct stat status
        {
        };
        if (::stat(tmp->c_str(), &status) == 0 && S_ISDIR(status.st_mode))
            return *tmp;
    }
    return "/tmp";
}

// A process's start, in clock ticks since the system's boot (the 22nd field of its
// stat): with the process number, it tells a process from a later one of that number.
std::optional<unsigned long long> processStart(pid_t process)
{
    const std::string path = "/proc/" + std::to_string(process) + "/stat";
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return std::nullopt;
    char bytes[1024] = {};
    const ssize_t length = ::read(file, bytes, sizeof bytes - 1);
    ::close(file);
    const char *fields = length > 0 ? std::strrchr(bytes, ')') : nullptr;
    if (!fields)
        return std::nullopt;
    // After the name: the state is field 3, the start field 22.
    int field = 2;
    for (const char *at = fields + 1; *at; ++at) {
        if (*at == ' ' && ++field == 22)
            return std::strtoull(at + 1, nullptr, 10);
    }
    return std::nullopt;
}

std::string ownerRecord()
{
    const pid_t self = ::getpid();
    return std::to_string(self) + ' ' + std::to_string(processStart(self).value_or(0)) + '\n';
}

// Whether the process an owner file names has ended. A file that names none is not one
// of this kit's, and its folder is left alone.
bool ownerEnded(int lock)
{
    char bytes[64] = {};
    const ssize_t length = ::pread(lock, bytes, sizeof bytes - 1, 0);
    unsigned long pid = 0;
    unsigned long long start = 0;
    if (length <= 0 || std::sscanf(bytes, "%lu %llu", &pid, &start) != 2 || pid == 0)
        return false;
    const std::optional<unsigned long long> running = processStart(pid_t(pid));
    return !running || *running != start;
}

// A folder without the token and the owner file of a run, its entries unchanged for a
// minute: one that a program of an ended run made again below the removed folder's
// name. A folder being made gains its owner file within moments.
bool madeAgainAfterItsRun(int parent, const char *name, const struct stat &status)
{
    constexpr time_t settled = 60;
    const time_t now = ::time(nullptr);
    if (now - status.st_mtime < settled)
        return false;
    const int folder = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        return false;
    struct stat entry
    {
    };
    const bool bare = ::fstatat(folder, ownerFileName, &entry, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT
                      && ::fstatat(folder, tokenFileName, &entry, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
    ::close(folder);
    return bare;
}

// Folders of runs that are gone: their owner lock is free and the process it names has
// ended. ctest's folders have no owner lock, and a run that is making its folder names
// the lock only once it holds it.
void removeFoldersOfEndedRuns(const std::string &base)
{
    const int parent = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0)
        return;
    DIR *listing = ::fdopendir(::dup(parent));
    while (const struct dirent *entry = listing ? ::readdir(listing) : nullptr) {
        const std::string_view name(entry->d_name);
        struct stat status
        {
        };
        if (!name.starts_with(folderPrefix) || name.size() != std::strlen(folderPrefix) + 6
            || ::fstatat(parent, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(status.st_mode)
            || status.st_uid != ::geteuid())
            continue;
        const int folder = ::openat(parent, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (folder < 0)
            continue;
        const int lock = ::openat(folder, ownerFileName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        ::close(folder);
        if (lock < 0) {
            if (errno == ENOENT && madeAgainAfterItsRun(parent, entry->d_name, status))
                removeTree(parent, entry->d_name);
            continue;
        }
        if (::fstat(lock, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == ::geteuid()
            && ::flock(lock, LOCK_EX | LOCK_NB) == 0 && ownerEnded(lock))
            removeTree(parent, entry->d_name);
        ::close(lock);
    }
    if (listing)
        ::closedir(listing);
    ::close(parent);
}

std::string randomToken()
{
    unsigned char bytes[tokenLength / 2] = {};
    if (::getrandom(bytes, sizeof bytes, 0) != ssize_t(sizeof bytes))
        refuse("getrandom");
    std::string token;
    for (const unsigned char byte : bytes) {
        constexpr const char *digits = "0123456789abcdef";
        token += digits[byte >> 4];
        token += digits[byte & 15];
    }
    return token;
}

// A file of the folder, written whole, with exactly the given mode.
bool writeFile(int folder, const char *name, std::string_view bytes)
{
    const int file = ::openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file < 0)
        return false;
    const bool written = ::fchmod(file, 0600) == 0
                         && ::write(file, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    ::close(file);
    return written;
}

// A folder of this run's below `base`, marked with the token and locked while it runs.
OwnedFolder &makeOwnFolder(const std::string &base, const std::string &token)
{
    OwnedFolder &owned = ownFolders[std::size_t(ownFolderCount)];
    const std::string pattern = base + '/' + folderPrefix + "XXXXXX";
    if (pattern.size() >= sizeof owned.path) {
        errno = ENAMETOOLONG;
        refuse(pattern.c_str());
    }
    owned.parent = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (owned.parent < 0)
        refuse(base.c_str());
    pattern.copy(owned.path, pattern.size());
    if (!::mkdtemp(owned.path))
        refuse(pattern.c_str());
    const std::string_view name = std::string_view(owned.path).substr(base.size() + 1);
    name.copy(owned.name, name.size());
    struct stat status
    {
    };
    if (::fstatat(owned.parent, owned.name, &status, AT_SYMLINK_NOFOLLOW) != 0)
        refuse(owned.path);
    owned.inode = status.st_ino;
    ownFolderCount = ownFolderCount + 1;

    const int folder = ::openat(owned.parent, owned.name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        refuse(owned.path);
    // The lock is taken before it has its name: a run that clears ended runs' folders
    // never finds it free while this run lives.
    const std::string unnamedLock = std::string(ownerFileName) + ".new";
    const std::string record = ownerRecord();
    owned.ownerLock = ::openat(folder, unnamedLock.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (owned.ownerLock < 0 || ::flock(owned.ownerLock, LOCK_EX) != 0
        || ::write(owned.ownerLock, record.data(), record.size()) != ssize_t(record.size())
        || ::renameat(folder, unnamedLock.c_str(), folder, ownerFileName) != 0
        || !writeFile(folder, tokenFileName, token))
        refuse(owned.path);
    ::close(folder);
    return owned;
}

void makeFolder(const std::string &path)
{
    if (::mkdir(path.c_str(), 0700) != 0)
        refuse(path.c_str());
}

// The folder of a ctest run, which run-isolated.sh names once its test has ended: the
// root of the run's token, removed as a by-hand run's folders are. The program then ends.
[[noreturn]] void removeRunFolder(const char *named)
{
    const std::optional<std::string> root = resolved(named);
    const char *token = std::getenv(tokenVariable);
    if (!root || !token || std::strlen(token) != tokenLength || !holdsToken(*root, token))
        std::_Exit(2);
    const std::size_t slash = root->rfind('/');
    const std::string parentPath = slash == 0 ? "/" : root->substr(0, slash);
    const int parent = ::open(parentPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool removed = parent >= 0 && removeTree(parent, root->c_str() + slash + 1);
    std::_Exit(removed ? 0 : 1);
}

sigset_t blockStoppingSignals()
{
    sigset_t stopping;
    sigset_t previous;
    sigemptyset(&stopping);
    for (const int signal : stoppingSignals)
        sigaddset(&stopping, signal);
    ::sigprocmask(SIG_BLOCK, &stopping, &previous);
    return previous;
}

__attribute__((constructor(101))) void isolateFromTheUsersFolders()
{
    if (const char *named = std::getenv(removeRootVariable))
        removeRunFolder(named);
    if (kitEnvironmentStands())
        return;
    const std::string base = temporaryBase();
    removeFoldersOfEndedRuns(base);
    if (base != "/tmp")
        removeFoldersOfEndedRuns("/tmp");

    ownerProcess = ::getpid();
    std::atexit(removeOwnFolders);
    // A stop while the folders are made waits until they are known, and so removed.
    const sigset_t unblocked = blockStoppingSignals();
    removeOnStoppingSignals();
    const std::string token = randomToken();
    const std::string root = makeOwnFolder(base, token).path;
    for (const Folder &folder : privateFolders) {
        std::string path = root + '/' + folder.name;
        // Below a deep temporary folder, the runtime folder (sockets) lies in one of /tmp.
        if (std::string_view(folder.name) == "runtime" && path.size() > runtimeFolderLength)
            path = std::string(makeOwnFolder("/tmp", token).path) + '/' + folder.name;
        makeFolder(path);
        ::setenv(folder.variable, path.c_str(), 1);
    }
    ::setenv(rootVariable, root.c_str(), 1);
    ::setenv(tokenVariable, token.c_str(), 1);
    // The desktop's session bus would reach the user's services (the trash, settings).
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    // Drawn off screen, as ctest runs it, unless the caller chose a platform.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("QTEST_DISABLE_STACK_DUMP", "1", 0);
    std::fprintf(stderr, "%s: working in private folders below %s, removed at its end\n", program_invocation_short_name,
                 root.c_str());
    ::sigprocmask(SIG_SETMASK, &unblocked, nullptr);
}

} // namespace

bool halvora::test::runOwnsItsFolders()
{
    return ownFolderCount > 0 && ::getpid() == ownerProcess;
}
