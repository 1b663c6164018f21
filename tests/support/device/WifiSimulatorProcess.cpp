/*
 * Makes TLS certificates in a temporary folder and starts the simulator on ports it picks itself.
 * It then reads those ports back into the Wi-Fi link settings.
 */
#include "WifiSimulatorProcess.h"

#include "NetworkBoard.h"

#include <QRegularExpression>

#include <cstdio>

bool WifiSimulatorProcess::start(const QString &program, const QStringList &extraArguments)
{
    QString error;
    if (!m_folder.isValid() || !m_certificates.create(m_folder.path(), &error)) {
        std::fprintf(stderr, "the board's certificates could not be made: %s\n", qPrintable(error));
        return false;
    }
    // The host's datagram port is picked here and handed to the board as an argument.
    const quint16 hostPort = NetworkBoard::freeDatagramPort();
    // The returned match holds the board's stream port and datagram port as its two groups, as in
    // "stream 40123 datagrams 40124".
    const QRegularExpressionMatch ports = m_process.start(
        program,
        QStringList{"--transport", "wifi", "--stream-port", "0", "--datagram-port", "0", "--host-datagram-port",
                    QString::number(hostPort), "--certificate", m_certificates.boardCertificateFile(), "--private-key",
                    m_certificates.boardKeyFile()}
            + extraArguments,
        QRegularExpression(QStringLiteral("stream (\\d+) datagrams (\\d+)")));
    // Without a match the link settings stay unset.
    if (!ports.hasMatch())
        return false;
    m_linkSettings.streamPort = quint16(ports.captured(1).toUInt());
    m_linkSettings.datagramPort = quint16(ports.captured(2).toUInt());
    m_linkSettings.localDatagramPort = hostPort;
    m_linkSettings.certificateFolder = m_certificates.hostFolder();
    return true;
}
