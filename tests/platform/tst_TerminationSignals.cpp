#include "RegisteredTest.h"
#include "TerminationSignals.h"

#include <QSignalSpy>
#include <QTest>

#include <csignal>

namespace {

void someonesHandler(int) {}

struct Disposition
{
    void (*handler)(int) = SIG_DFL;
    int flags = 0;
};

Disposition dispositionOf(int signal)
{
    struct sigaction action = {};
    ::sigaction(signal, nullptr, &action);
    return {action.sa_handler, action.sa_flags};
}

void setDisposition(int signal, void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
}

} // namespace

// The stop signals' watcher turns a stop into a Qt signal while it lives, and leaves the
// signals as it found them: a handler that was there before (a test kit's, which removes
// its folders on a stop) works again after it, and a signal the caller ignores (nohup)
// stays ignored.
class tst_TerminationSignals : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        for (const int signal : {SIGTERM, SIGINT, SIGHUP})
            m_before[signal] = dispositionOf(signal);
    }
    void cleanup()
    {
        for (const int signal : {SIGTERM, SIGINT, SIGHUP})
            setDisposition(signal, m_before[signal].handler);
    }

    void leavesTheSignalsAsItFoundThem_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("ignored");
        for (const auto &[signal, name] : {std::pair{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}}) {
            QTest::addRow("%s, a handler before", name) << signal << false;
            QTest::addRow("%s, ignored before", name) << signal << true;
        }
    }
    void leavesTheSignalsAsItFoundThem()
    {
        QFETCH(int, signal);
        QFETCH(bool, ignored);
        setDisposition(signal, ignored ? SIG_IGN : someonesHandler);
        {
            TerminationSignals watcher;
            QSignalSpy stops(&watcher, &TerminationSignals::terminationRequested);
            ::raise(signal);
            if (ignored) {
                QTest::qWait(100);
                QVERIFY2(stops.isEmpty(), "an ignored signal stopped the program");
            } else {
                QVERIFY(stops.wait(5000));
                QCOMPARE(stops.first().first().toInt(), signal);
            }
        }
        QVERIFY2(dispositionOf(signal).handler == (ignored ? SIG_IGN : someonesHandler),
                 "the handler that was there before the watcher is not there after it");
    }

private:
    Disposition m_before[NSIG];
};

HALVORA_TEST_MAIN(tst_TerminationSignals)

#include "tst_TerminationSignals.moc"
