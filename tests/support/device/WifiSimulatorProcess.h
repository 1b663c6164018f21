#pragma once

#include "OstFactorySettings.h"
#include "PeerProcess.h"
#include "WifiLinkSettings.h"
#include "WifiTestCertificates.h"

#include <QTemporaryDir>

// The board simulator as a Wi-Fi board on 127.0.0.2, run as a process of its own on
// free ports with TLS certificates made for it, and the settings that point a Wi-Fi
// datalink at it. For the benchmarks that measure the link against a board in another
// process.
class WifiSimulatorProcess
{
public:
    // Starts the simulator program with the arguments of such a board and extra ones;
    // false, after saying why on standard error, when it does not come up.
    bool start(const QString &program, const QStringList &extraArguments = {});

    // Valid once started.
    const WifiLinkSettings &linkSettings() const { return m_linkSettings; }
    // A device factory's settings that reach this board over Wi-Fi and nothing of the
    // machine's own: USB through `bus`, no external-mode port, and a lost board looked
    // for where nothing answers.
    OstFactorySettings factorySettings(UsbBackend *bus) const
    {
        OstFactorySettings settings;
        settings.board.externalModePort = 0;
        settings.board.wifiLink = m_linkSettings;
        settings.board.wifiLink.fallbackBoardAddress = QStringLiteral("127.0.0.9");
        settings.usbBackend = bus;
        return settings;
    }
    qint64 processId() { return m_process.process().processId(); }

private:
    QTemporaryDir m_folder;
    WifiTestCertificates m_certificates;
    PeerProcess m_process;
    WifiLinkSettings m_linkSettings;
};
