// A stand-alone storage peer for trying the program's downloads by hand:
//   halvora-storage-peer --root <folder> [--port <n>] [--tls-certificate <pem> --tls-key <pem>]
//                        [--sample-release <os-version>:<wireless-version>
//                         [--sample-toolchain <version>:<unpacked MiB>]]
// then start the program with HALVORA_DOWNLOAD_STORAGE set to the printed address.
// --sample-release first writes into the folder a firmware release for a board that
// runs those versions, with a newer operating system for it; --sample-toolchain lists a
// MATLAB toolchain in that release too, whose package unpacks to that many MiB of zeros
// (4096 makes the few MiB that would fill 4 GiB).
#include "SampleFirmwareRelease.h"
#include "StoragePeer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSslKey>
#include <QTextStream>

int main(int argc, char *argv[])
{
    // Command-line options are all handled by QCommandLineParser; process() prints the help and
    // exits on --help, and exits with a message on an unknown option.
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Serves a folder as the maker's download storage."));
    parser.addHelpOption();
    const QCommandLineOption rootOption(QStringLiteral("root"), QStringLiteral("Folder to serve."),
                                        QStringLiteral("folder"));
    // The port stays text until start; text that is not a number converts to 0, so "--port abc"
    // also picks a free port.
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port (0 picks a free one)."),
                                        QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption addressOption(QStringLiteral("address"), QStringLiteral("Address to listen on."),
                                           QStringLiteral("address"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption certificateOption(QStringLiteral("tls-certificate"),
                                               QStringLiteral("PEM certificate; serves HTTPS."),
                                               QStringLiteral("file"));
    const QCommandLineOption keyOption(QStringLiteral("tls-key"), QStringLiteral("PEM private key of the certificate."),
                                       QStringLiteral("file"));
    const QCommandLineOption sampleOption(
        QStringLiteral("sample-release"),
        QStringLiteral("Write a firmware release for a board running these versions into the folder first."),
        QStringLiteral("os-version:wireless-version"));
    const QCommandLineOption toolchainOption(
        QStringLiteral("sample-toolchain"),
        QStringLiteral("With --sample-release: list a toolchain package that unpacks to that many MiB."),
        QStringLiteral("version:unpacked-MiB"));
    parser.addOptions({rootOption, portOption, addressOption, certificateOption, keyOption, sampleOption,
                       toolchainOption});
    parser.process(app);

    QTextStream err(stderr);
    // A usage error exits with 2, and only a failure to listen exits with 1.
    if (!parser.isSet(rootOption)) {
        err << "--root is required\n";
        return 2;
    }
    if (parser.isSet(sampleOption)) {
        // "1.2.0:2.0.0" splits into two versions; "1.2.0" alone gives one, so value(1) is empty
        // and the size check below refuses it.
        const QStringList versions = parser.value(sampleOption).split(QLatin1Char(':'));
        SampleFirmwareRelease::Board board;
        board.operatingSystemVersion = versions.value(0);
        board.wirelessVersion = versions.value(1);
        // --sample-toolchain is read only together with --sample-release and is otherwise ignored.
        if (parser.isSet(toolchainOption)) {
            const QStringList toolchain = parser.value(toolchainOption).split(QLatin1Char(':'));
            board.toolchainVersion = toolchain.value(0);
            // The shift turns MiB into bytes: "2.1:4096" gives 4096 << 20 = 4294967296 bytes. A
            // size that is not a number gives 0.
            board.toolchainUnpackedSize = toolchain.value(1).toULongLong() << 20;
        }
        QString error;
        // The size is checked before publish is called, so with one version nothing is written and
        // the error stays empty, which picks the "give two versions" text.
        if (versions.size() != 2 || !SampleFirmwareRelease::publish(parser.value(rootOption), board, &error)) {
            err << "Cannot write the sample release: "
                << (error.isEmpty() ? QStringLiteral("give two versions") : error) << "\n";
            return 2;
        }
    }
    StoragePeer peer(parser.value(rootOption));
    // The key is read only when a certificate is given; with no --tls-key its name is empty,
    // opening fails and the run ends with 2.
    if (parser.isSet(certificateOption)) {
        QFile certificateFile(parser.value(certificateOption));
        QFile keyFile(parser.value(keyOption));
        if (!certificateFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly)) {
            err << "Cannot read the TLS certificate or key\n";
            return 2;
        }
        // Starting from the default configuration keeps its other settings; the key is read as an
        // RSA key in PEM form.
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(QSslCertificate(&certificateFile, QSsl::Pem));
        tls.setPrivateKey(QSslKey(&keyFile, QSsl::Rsa, QSsl::Pem));
        peer.setTlsConfiguration(tls);
    }
    // The port is cut to 16 bits, so 70000 becomes 70000 - 65536 = 4464.
    if (!peer.start(QHostAddress(parser.value(addressOption)), quint16(parser.value(portOption).toUInt()))) {
        err << "Cannot listen: " << peer.errorString() << "\n";
        return 1;
    }
    // Only the base address goes to stdout, so a script can read it; all messages go to stderr.
    QTextStream(stdout) << peer.baseUrl().toString() << Qt::endl;
    // Connections are handled only once exec runs, so no request is missed; each path is then
    // echoed to stderr.
    QObject::connect(&peer, &StoragePeer::requestReceived, [&err](const QString &path) { err << path << Qt::endl; });
    return app.exec();
}
