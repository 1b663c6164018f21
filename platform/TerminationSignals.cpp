#include "TerminationSignals.h"

#include <QSocketNotifier>

#include <atomic>
#include <iterator>
#include <utility>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_signalPipe[2] = {-1, -1};
// Lock-free, so that the handler may set it.
std::atomic<bool> g_received = false;
static_assert(std::atomic<bool>::is_always_lock_free);
constexpr int kHandledSignals[] = {SIGTERM, SIGINT, SIGHUP};
// What each signal did before the watcher took it, put back when the watcher goes: the
// default for the program, a test kit's own handler where a test runs the program.
struct sigaction g_previous[std::size(kHandledSignals)] = {};
bool g_taken[std::size(kHandledSignals)] = {};

// Only async-signal-safe work here: the signal number goes through the pipe.
void forwardSignal(int signalNumber)
{
    g_received.store(true);
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[0], &byte, 1);
}

} // namespace

TerminationSignals::TerminationSignals(QObject *parent)
    : QObject(parent)
{
    g_received.store(false);
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
        return;
    m_notifier = new QSocketNotifier(g_signalPipe[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readSignal);

    struct sigaction action = {};
    action.sa_handler = forwardSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t index = 0; index < std::size(kHandledSignals); ++index) {
        // A signal the caller ignores (nohup, a background job) stays ignored.
        struct sigaction &previous = g_previous[index];
        g_taken[index] = ::sigaction(kHandledSignals[index], nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN
                         && ::sigaction(kHandledSignals[index], &action, nullptr) == 0;
    }
}

TerminationSignals::~TerminationSignals()
{
    for (std::size_t index = 0; index < std::size(kHandledSignals); ++index) {
        if (std::exchange(g_taken[index], false))
            ::sigaction(kHandledSignals[index], &g_previous[index], nullptr);
    }
    for (int &fd : g_signalPipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

bool TerminationSignals::received()
{
    return g_received.load();
}

void TerminationSignals::readSignal()
{
    unsigned char byte = 0;
    if (::read(g_signalPipe[1], &byte, 1) == 1)
        emit terminationRequested(byte);
}
