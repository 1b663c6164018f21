#pragma once

#include <QByteArray>
#include <QProcess>
#include <QRegularExpressionMatch>

// A peer program that a benchmark measures against (the board simulator, the rosbridge
// peer), run as a process of its own with its debug messages off. It is ready once a
// line of its output matches a pattern, and is stopped when the object goes: by its
// quit command when it has one, else killed.
class PeerProcess
{
public:
    PeerProcess() = default;
    ~PeerProcess();
    PeerProcess(const PeerProcess &) = delete;
    PeerProcess &operator=(const PeerProcess &) = delete;

    // Starts program and waits up to 10 s for its output to match ready. Returns the
    // match; one without a match after the program's output went to standard error.
    QRegularExpressionMatch start(const QString &program, const QStringList &arguments,
                                  const QRegularExpression &ready);

    // A line the program ends on when it is written to its standard input.
    void setQuitCommand(const QByteArray &line) { m_quitCommand = line; }

    QProcess &process() { return m_process; }

private:
    QProcess m_process;
    QByteArray m_quitCommand;
};
