// A QtTest program that leaves its private folders as a test might, for the tests of how
// test programs keep to folders of their own, run by hand or by the kit: each function
// is one way of ending or of leaving files.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include "RegisteredTest.h"

#include <grp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

extern "C" void *__libc_malloc(std::size_t size);
extern "C" void __libc_free(void *block);

namespace {

QString privateRoot()
{
    return qEnvironmentVariable("HALVORA_TEST_ROOT");
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The folders the run made (its root, and the one of its runtime folder should that lie
// elsewhere), handed to the unprivileged user.
bool handOver(uid_t user, gid_t group)
{
    QStringList roots{privateRoot()};
    const QString runtimeRoot = QFileInfo(qEnvironmentVariable("XDG_RUNTIME_DIR")).path();
    if (runtimeRoot != privateRoot())
        roots << runtimeRoot;
    for (const QString &root : roots) {
        const std::filesystem::path top(QFile::encodeName(root).constData());
        if (::lchown(top.c_str(), user, group) != 0)
            return false;
        for (const auto &entry : std::filesystem::recursive_directory_iterator(top)) {
            if (::lchown(entry.path().c_str(), user, group) != 0)
                return false;
        }
    }
    return true;
}

} // namespace

class isolation_probe : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(writeFile(QDir::tempPath() + "/started", QByteArray(64 * 1024, 'p'))); }

    // Runs until it is stopped, or until a file "go" appears in its private root.
    void waitToBeStopped()
    {
        std::printf("waiting to be stopped in %s (process %d)\n", qPrintable(privateRoot()), int(::getpid()));
        std::fflush(stdout);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(privateRoot() + "/go"), 120 * 1000);
    }

    // Allocates until it is stopped, from the C library's allocator itself (a sanitizer
    // takes the place of malloc) and in sizes that take its lock, so that a signal most
    // likely lands while the lock is held.
    // Runs until it is stopped, beside a program it started that, when it is stopped
    // too, writes into the run's home a moment later, as a program under test that ends
    // cleanly does.
    void runAProgramUntilStopped()
    {
        QProcess program;
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(QStringLiteral("/bin/sh"),
                      {QStringLiteral("-c"),
                       QStringLiteral("trap 'sleep 1; mkdir -p \"$HOME/written after the stop\"; "
                                      "echo late > \"$HOME/written after the stop/note\"; exit 0' INT TERM HUP; "
                                      "while :; do sleep 0.05; done")});
        QVERIFY(program.waitForStarted());
        std::printf("started program %lld\n", qint64(program.processId()));
        std::printf("waiting to be stopped in %s (process %d)\n", qPrintable(privateRoot()), int(::getpid()));
        std::fflush(stdout);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(privateRoot() + "/go"), 120 * 1000);
        program.kill();
        program.waitForFinished();
    }

    void allocateUntilStopped()
    {
        std::printf("waiting to be stopped in %s (process %d)\n", qPrintable(privateRoot()), int(::getpid()));
        std::fflush(stdout);
        const QByteArray go = QFile::encodeName(privateRoot() + "/go");
        std::vector<void *> blocks(64, nullptr);
        for (std::size_t turn = 0;; ++turn) {
            void *&block = blocks[turn % blocks.size()];
            __libc_free(block);
            block = __libc_malloc(4096 + (turn * 7919) % (96 * 1024));
            if (turn % 100000 == 0 && ::access(go.constData(), F_OK) == 0)
                break;
        }
        for (void *block : blocks)
            __libc_free(block);
    }

    // Leaves, as an unprivileged user, a folder that cannot be read two levels down.
    void unreadableFolders()
    {
        if (::geteuid() == 0) {
            constexpr uid_t nobody = 65534;
            if (!handOver(nobody, nobody) || ::setgroups(0, nullptr) != 0 || ::setresgid(nobody, nobody, nobody) != 0
                || ::setresuid(nobody, nobody, nobody) != 0)
                QSKIP("The unprivileged user 65534 cannot be taken on");
            // The leak check at the end reads the process, which a change of user closed.
            ::prctl(PR_SET_DUMPABLE, 1);
        }
        const QString top = QDir::tempPath() + "/made";
        QVERIFY(QDir().mkpath(top + "/locked/inner"));
        QVERIFY(writeFile(top + "/locked/inner/result.txt", "a result"));
        QVERIFY(writeFile(top + "/locked/kept.txt", "kept"));
        QCOMPARE(::chmod(QFile::encodeName(top + "/locked/inner").constData(), 0), 0);
        QCOMPARE(::chmod(QFile::encodeName(top + "/locked").constData(), 0), 0);
    }

    // Works on after leaving the folder it was started in.
    void changesItsWorkingFolder()
    {
        QVERIFY(writeFile(QDir::tempPath() + "/before-the-change", "bytes"));
        QVERIFY(QDir::setCurrent(QStringLiteral("/")));
    }

    void endsAtOnce() {}
};

HALVORA_TEST_GUILESS_MAIN(isolation_probe)

#include "isolation_probe.moc"
