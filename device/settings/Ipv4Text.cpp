#include "Ipv4Text.h"

#include <QStringList>

std::optional<std::array<uint8_t, 4>> parseIpv4(const QString &text)
{
    // Spaces around it are passed over, as around a typed number; inside, each part is
    // one to three digits (of any script) and nothing else.
    const QStringList parts = text.trimmed().split(QLatin1Char('.'));
    if (parts.size() != 4)
        return std::nullopt;
    std::array<uint8_t, 4> octets{};
    for (int i = 0; i < 4; ++i) {
        const QString &part = parts[i];
        if (part.isEmpty() || part.size() > 3)
            return std::nullopt;
        int value = 0;
        for (const QChar c : part) {
            if (c.category() != QChar::Number_DecimalDigit)
                return std::nullopt;
            value = value * 10 + c.digitValue();
        }
        if (value > 255 || (value == 0 && part.size() > 1))
            return std::nullopt;
        octets[size_t(i)] = uint8_t(value);
    }
    return octets;
}
