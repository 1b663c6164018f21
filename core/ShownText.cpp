#include "ShownText.h"

#include <algorithm>

bool ShownText::isFormatCharacter(char16_t c)
{
    return c == 0x061c || (c >= 0x200b && c <= 0x200f) || (c >= 0x202a && c <= 0x202e) || (c >= 0x2060 && c <= 0x2069)
           || c == 0xfeff;
}

bool ShownText::hasFormatCharacter(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return isFormatCharacter(c.unicode()); });
}

QString ShownText::visible(const QString &text)
{
    if (!hasFormatCharacter(text))
        return text;
    static constexpr char digits[] = "0123456789abcdef";
    QString out;
    out.reserve(text.size() + 16);
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        if (!isFormatCharacter(unit)) {
            out += c;
            continue;
        }
        out += QLatin1String("\\u");
        for (int shift = 12; shift >= 0; shift -= 4)
            out += QLatin1Char(digits[(unit >> shift) & 0xf]);
    }
    return out;
}
