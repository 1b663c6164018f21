#pragma once

#include <QString>

// A release of the maker's storage for a board that runs the given operating system
// and Wi-Fi module versions, written into a folder that the storage peer serves: the
// board's version "1.0" is what it runs, and "1.1" brings the next minor version of
// its operating system, whose image (encrypted by `openssl enc` with the program's
// firmware key) lies beside the version information. The image names its version for
// the board simulator, which then reports it after the update.
namespace SampleFirmwareRelease {

struct Board
{
    QString device = QStringLiteral("Zelto");
    QString operatingSystem = QStringLiteral("ZeltoOS");
    QString operatingSystemVersion;
    QString wirelessVersion;
    // When given, the release lists a MATLAB toolchain of this version too, whose one
    // file unpacks to toolchainUnpackedSize zero bytes (a few KiB when 0).
    QString toolchainVersion;
    quint64 toolchainUnpackedSize = 0;
};

// The version after `version`: its minor part one up, its patch 0 ("1.4.2" gives
// "1.5.0"); empty when `version` is not dotted numbers.
QString nextMinorVersion(const QString &version);

// Writes the release below `root`; false with `error` set when it could not.
bool publish(const QString &root, const Board &board, QString *error);

} // namespace SampleFirmwareRelease
