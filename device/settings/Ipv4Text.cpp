#include "Ipv4Text.h"

#include <QStringList>

std::optional<std::array<uint8_t, 4>> parseIpv4(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return std::nullopt;
    std::array<uint8_t, 4> octets{};
    for (int i = 0; i < 4; ++i) {
        if (parts[i] == QLatin1String("0"))
            continue;
        bool ok = false;
        const int value = parts[i].toInt(&ok, 10);
        if (!ok || value < 1 || value > 255)
            return std::nullopt;
        octets[size_t(i)] = uint8_t(value);
    }
    return octets;
}
