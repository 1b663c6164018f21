/*
 * Starts a peer program with debug logging off and its standard error passed through. It reads the
 * program's standard output until the whole lines so far match a readiness pattern. On destruction
 * it stops the program, first by writing its quit command and waiting up to 5 s, then by killing
 * it.
 */
#include "PeerProcess.h"

#include <QRegularExpression>

#include <cstdio>

PeerProcess::~PeerProcess()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    if (!m_quitCommand.isEmpty()) {
        m_process.write(m_quitCommand);
        if (m_process.waitForFinished(5000))
            return;
    }
    m_process.kill();
    m_process.waitForFinished();
}

QRegularExpressionMatch PeerProcess::start(const QString &program, const QStringList &arguments,
                                           const QRegularExpression &ready)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.debug=false"));
    m_process.setProcessEnvironment(environment);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(program, arguments);
    QByteArray output;
    QRegularExpressionMatch match;
    // Whole lines only: a number cut between two reads would match in part.
    const auto lines = [&output] { return QString::fromUtf8(output.left(output.lastIndexOf('\n') + 1)); };
    // Each wait gives up after 10 s without new output, which ends the loop with the last failed
    // match. The bound applies to each read, not to the whole start.
    while (!(match = ready.match(lines())).hasMatch() && m_process.waitForReadyRead(10000))
        output += m_process.readAllStandardOutput();
    if (!match.hasMatch())
        std::fprintf(stderr, "%s did not start: %s\n", qPrintable(program), output.constData());
    return match;
}
