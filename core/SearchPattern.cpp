/*
 * The typed text and each name are folded alike (NFD, non-spacing marks dropped); expression()
 * turns folded typed text into an unanchored, case-insensitive regex that matches() tries on the
 * folded name.
 */
#include "SearchPattern.h"

#include <utility>

namespace SearchPattern {

QString folded(const QString &text)
{
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (c.category() != QChar::Mark_NonSpacing)
            out += c;
    }
    return out;
}

bool matches(const QRegularExpression &expression, const QString &name)
{
    return expression.match(folded(name)).hasMatch();
}

QRegularExpression expression(const QString &typed)
{
    QString pattern;
    QString literal;
    for (const QChar c : folded(typed)) {
        if (c != QLatin1Char('*') && c != QLatin1Char('?')) {
            literal += c;
            continue;
        }
        // The literal run gathered so far is escaped and emptied before the wildcard goes in:
        // "a.b*" becomes "a\.b.*".
        pattern += QRegularExpression::escape(std::exchange(literal, QString()));
        pattern += c == QLatin1Char('*') ? QStringLiteral(".*") : QStringLiteral(".");
    }
    // The literal text after the last wildcard, or the whole text when there is none.
    pattern += QRegularExpression::escape(literal);
    // A name may hold a line break; "*" and "?" pass over it too.
    return QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption
                                           | QRegularExpression::DotMatchesEverythingOption);
}

} // namespace SearchPattern
