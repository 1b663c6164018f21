// Every program built under tests/ passes through here before anything else runs: a
// test program started by hand (from a shell, a debugger or an IDE's test runner)
// works in folders of its own, as one that ctest starts through cmake/run-isolated.sh
// does, so that no test reads or removes a user's downloaded logs, application logs,
// binaries or trash. The folders are removed when the program ends.
//
// A program started with the kit's environment (HALVORA_TEST_ROOT, and every folder
// below it) keeps it: ctest's runs, and the programs that a test starts in turn.

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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

// Plain storage: no destructor of a static object may run before the removal does.
char ownRoot[4096] = {};
pid_t ownerProcess = 0;

bool isBelow(const char *path, const std::string &root)
{
    return path && std::string_view(path).starts_with(root + '/');
}

// Whether the kit's environment stands: a root that exists, and every folder below it.
bool kitEnvironmentStands()
{
    const char *root = std::getenv(rootVariable);
    struct stat status
    {
    };
    if (!root || !*root || ::stat(root, &status) != 0 || !S_ISDIR(status.st_mode))
        return false;
    for (const Folder &folder : privateFolders) {
        if (!isBelow(std::getenv(folder.variable), root))
            return false;
    }
    return true;
}

// A test may leave a folder it made unreadable or unwritable (to try a refusal).
int makeRemovable(const char *path, const struct stat *status, int type, FTW *)
{
    if (type == FTW_D || type == FTW_DNR)
        ::chmod(path, (status->st_mode & 07777) | S_IRWXU);
    return 0;
}

void removeOwnRoot()
{
    // A child forked without a new program shares the variables but not the folders.
    if (!*ownRoot || ::getpid() != ownerProcess)
        return;
    ::nftw(ownRoot, makeRemovable, 16, FTW_PHYS);
    std::error_code ignored;
    std::filesystem::remove_all(ownRoot, ignored);
}

[[noreturn]] void refuse(const char *what)
{
    const int error = errno;
    removeOwnRoot();
    errno = error;
    std::fprintf(stderr,
                 "This test program cannot make private folders (%s: %s), and it must not run in the user's own.\n"
                 "Run it through ctest instead: ctest -R <test> in the build folder.\n",
                 what, std::strerror(errno));
    std::_Exit(2);
}

std::string temporaryBase()
{
    const char *tmp = std::getenv("TMPDIR");
    struct stat status
    {
    };
    if (tmp && *tmp && ::stat(tmp, &status) == 0 && S_ISDIR(status.st_mode))
        return tmp;
    return "/tmp";
}

__attribute__((constructor(101))) void isolateFromTheUsersFolders()
{
    if (kitEnvironmentStands())
        return;
    const std::string pattern = temporaryBase() + "/hl-test.XXXXXX";
    if (pattern.size() >= sizeof ownRoot) {
        errno = ENAMETOOLONG;
        refuse(pattern.c_str());
    }
    pattern.copy(ownRoot, pattern.size());
    if (!::mkdtemp(ownRoot)) {
        *ownRoot = '\0';
        refuse(pattern.c_str());
    }
    ownerProcess = ::getpid();
    std::atexit(removeOwnRoot);
    for (const Folder &folder : privateFolders) {
        const std::string path = std::string(ownRoot) + '/' + folder.name;
        if (::mkdir(path.c_str(), 0700) != 0)
            refuse(path.c_str());
        ::setenv(folder.variable, path.c_str(), 1);
    }
    ::setenv(rootVariable, ownRoot, 1);
    // The desktop's session bus would reach the user's services (the trash, settings).
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    // Drawn off screen, as ctest runs it, unless the caller chose a platform.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    std::fprintf(stderr, "%s: working in private folders below %s, removed at its end\n", program_invocation_short_name,
                 ownRoot);
}

} // namespace
