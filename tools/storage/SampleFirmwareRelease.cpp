#include "SampleFirmwareRelease.h"

#include "FirmwareCipher.h"
#include "GeneratedZip.h"
#include "ToolchainPackage.h"
#include "VersionInfoCipher.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QVersionNumber>

namespace SampleFirmwareRelease {

namespace {

QByteArray opensslEncrypt(const QByteArray &plain, const QByteArray &key, const QByteArray &iv)
{
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("enc"), QStringLiteral("-aes-256-cbc"), QStringLiteral("-K"),
                   QString::fromLatin1(key.toHex()), QStringLiteral("-iv"), QString::fromLatin1(iv.toHex())});
    openssl.write(plain);
    openssl.closeWriteChannel();
    if (!openssl.waitForFinished(30000) || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0)
        return {};
    return openssl.readAllStandardOutput();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return !bytes.isEmpty() && file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A firmware image as a board runs it: the mark with its version, then filler.
QByteArray image(const QString &version)
{
    QByteArray bytes = "ZELTO-FW-VERSION:" + version.toLatin1();
    bytes.append('\0');
    while (bytes.size() < 3 * 1024 * 1024)
        bytes.append(char(bytes.size() * 37));
    return bytes;
}

} // namespace

QString nextMinorVersion(const QString &version)
{
    qsizetype suffix = 0;
    const QVersionNumber number = QVersionNumber::fromString(version, &suffix);
    if (number.isNull() || suffix != version.size())
        return {};
    return QStringLiteral("%1.%2.0").arg(number.majorVersion()).arg(number.minorVersion() + 1);
}

bool publish(const QString &root, const Board &board, QString *error)
{
    const auto fail = [error](const QString &message) {
        if (error)
            *error = message;
        return false;
    };
    const QString next = nextMinorVersion(board.operatingSystemVersion);
    if (next.isEmpty())
        return fail(QStringLiteral("%1 is not a version of dotted numbers").arg(board.operatingSystemVersion));

    const QString fileName = QStringLiteral("firmware/%1_%2.bin").arg(board.operatingSystem, next);
    const QByteArray encrypted = opensslEncrypt(image(next), FirmwareCipher::key(), FirmwareCipher::iv());
    if (!writeFile(QDir(root).filePath(QStringLiteral("halvora/") + fileName), encrypted))
        return fail(QStringLiteral("could not write the firmware image (is openssl there?)"));
    const QString digest = QString::fromLatin1(QCryptographicHash::hash(encrypted, QCryptographicHash::Sha256).toHex());

    const QString wireless = QStringLiteral("ZeltoWireless");
    const QJsonObject versions{
        {"1.0", QJsonObject{{board.operatingSystem, board.operatingSystemVersion}, {wireless, board.wirelessVersion}}},
        {"1.1", QJsonObject{{board.operatingSystem, next}, {wireless, board.wirelessVersion}}}};
    QJsonObject components{
        {board.operatingSystem,
         QJsonObject{{"LatestVersion", next},
                     {"Versions", QJsonObject{{next, QJsonObject{{"file", fileName}, {"sha256", digest}}}}}}},
        {wireless, QJsonObject{{"LatestVersion", board.wirelessVersion}, {"Versions", QJsonObject{}}}}};
    if (!board.toolchainVersion.isEmpty()) {
        const QString toolchainFile =
            QStringLiteral("toolchain/HalvoraMatlabToolchain_%1.data").arg(board.toolchainVersion);
        GeneratedZip::Entry entry{"installHalvoraToolchain.m", "disp('install')\n", board.toolchainUnpackedSize};
        const QByteArray package = opensslEncrypt(GeneratedZip::archive({entry}), ToolchainPackage::key(),
                                                  ToolchainPackage::iv());
        if (!writeFile(QDir(root).filePath(QStringLiteral("halvora/") + toolchainFile), package))
            return fail(QStringLiteral("could not write the toolchain package (is openssl there?)"));
        const QString packageDigest =
            QString::fromLatin1(QCryptographicHash::hash(package, QCryptographicHash::Sha256).toHex());
        components.insert(
            QStringLiteral("HalvoraMatlabToolchain"),
            QJsonObject{{"LatestVersion", board.toolchainVersion},
                        {"Versions", QJsonObject{{board.toolchainVersion,
                                                  QJsonObject{{"file", toolchainFile}, {"sha256", packageDigest}}}}}});
    }
    const QJsonObject document{
        {"Version", 1},
        {"Devices", QJsonObject{{board.device, QJsonObject{{"LatestVersion", "1.1"}, {"Versions", versions}}}}},
        {"Components", components}};
    const QByteArray information = opensslEncrypt(QJsonDocument(document).toJson(), VersionInfoCipher::key(),
                                                  VersionInfoCipher::iv());
    if (!writeFile(QDir(root).filePath(QStringLiteral("halvora/versionInfo.data")),
                   information + QCryptographicHash::hash(information, QCryptographicHash::Sha256)))
        return fail(QStringLiteral("could not write the version information (is openssl there?)"));
    return true;
}

} // namespace SampleFirmwareRelease
