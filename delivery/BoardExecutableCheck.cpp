/*
 * Checks the start of an ELF file in order: the magic, then the length, then the class and
 * byte-order bytes. Only when all of those are valid does it read the type and machine fields, in
 * the file's own byte order. A 32-bit ARM executable passes. Anything else is described in words
 * through typeName and machineName.
 */
#include "BoardExecutableCheck.h"

#include "ElfLoading.h"

#include <QtEndian>

namespace {

// The fields of the ELF file header that the check reads.
constexpr qsizetype kClass = 4;
constexpr qsizetype kData = 5;
constexpr qsizetype kType = 16;
// e_type at 16 and e_machine at 18 sit at the same offsets in 32-bit and 64-bit headers, so one
// pair of offsets serves both classes.
constexpr qsizetype kMachine = 18;
constexpr char kClass32 = 1;
constexpr char kClass64 = 2;
constexpr char kLittleEndian = 1;
constexpr char kBigEndian = 2;
constexpr quint16 kExecutable = 2;
constexpr quint16 kArm = 40;

QString typeName(quint16 type)
{
    switch (type) {
    case 1:
        return QStringLiteral("object file");
    case 2:
        return QStringLiteral("executable");
    case 3:
        return QStringLiteral("shared library");
    case 4:
        return QStringLiteral("core dump");
    default:
        return QStringLiteral("ELF file of type %1").arg(type);
    }
}

QString machineName(quint16 machine)
{
    switch (machine) {
    case 3:
        return QStringLiteral("x86");
    case 8:
        return QStringLiteral("MIPS");
    case 40:
        return QStringLiteral("ARM");
    case 62:
        return QStringLiteral("x86-64");
    case 183:
        return QStringLiteral("64-bit ARM");
    case 243:
        return QStringLiteral("RISC-V");
    default:
        return QStringLiteral("machine %1").arg(machine);
    }
}

} // namespace

std::optional<QString> BoardExecutableCheck::refusal(const QByteArray &header)
{
    if (!header.startsWith(QByteArrayView(kElfMagic)))
        return QStringLiteral("no ELF file");
    // The magic is tested first, so a short file without it is called no ELF file, and only a
    // short file with it is called cut off.
    if (header.size() < kHeaderSize)
        return QStringLiteral("a cut-off ELF file");
    const char elfClass = header.at(kClass);
    const char data = header.at(kData);
    if ((elfClass != kClass32 && elfClass != kClass64) || (data != kLittleEndian && data != kBigEndian))
        return QStringLiteral("an ELF file with a damaged header");
    // The 52-byte minimum checked above keeps offsets 16 to 19 in range for these two-byte reads.
    const auto field = [&](qsizetype offset) {
        return data == kLittleEndian ? qFromLittleEndian<quint16>(header.constData() + offset)
                                     : qFromBigEndian<quint16>(header.constData() + offset);
    };
    const quint16 type = field(kType);
    const quint16 machine = field(kMachine);
    // Even a 64-bit ARM executable is refused; only class 32, type 2 and machine 40 together pass.
    if (elfClass == kClass32 && type == kExecutable && machine == kArm)
        return std::nullopt;
    // For example, a 64-bit header with type 3 and machine 62 gives "a 64-bit shared library for
    // x86-64".
    return QStringLiteral("a %1-bit %2 for %3")
        .arg(elfClass == kClass32 ? 32 : 64)
        .arg(typeName(type), machineName(machine));
}
