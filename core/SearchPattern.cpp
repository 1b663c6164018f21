#include "SearchPattern.h"

#include <utility>

namespace SearchPattern {

QRegularExpression expression(const QString &typed)
{
    QString pattern;
    QString literal;
    for (const QChar c : typed) {
        if (c != QLatin1Char('*') && c != QLatin1Char('?')) {
            literal += c;
            continue;
        }
        pattern += QRegularExpression::escape(std::exchange(literal, QString()));
        pattern += c == QLatin1Char('*') ? QStringLiteral(".*") : QStringLiteral(".");
    }
    pattern += QRegularExpression::escape(literal);
    // A name may hold a line break; "*" and "?" pass over it too.
    return QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption
                                           | QRegularExpression::DotMatchesEverythingOption);
}

} // namespace SearchPattern
