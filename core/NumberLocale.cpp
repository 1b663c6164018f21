#include "NumberLocale.h"

namespace {

// The first of LC_ALL, LC_NUMERIC and LANG that is set: the C library's order for numbers.
QString numberLocaleVariable()
{
    for (const char *variable : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
        const QString value = qEnvironmentVariable(variable);
        if (!value.isEmpty())
            return value;
    }
    return {};
}

} // namespace

namespace NumberLocale {

QLocale ofUser()
{
    if (QLocale() != QLocale::system())
        return QLocale();
    // QLocale reads "de_DE.UTF-8" and "de_DE@euro" as de_DE, and "C", "POSIX" and
    // "C.UTF-8" as C.
    QLocale locale(numberLocaleVariable());
    locale.setNumberOptions(QLocale::DefaultNumberOptions);
    return locale;
}

QString name()
{
    return ofUser().name();
}

QString shortest(double value, const QLocale &locale)
{
    return inLocaleMarks(QString::number(value, 'g', QLocale::FloatingPointShortest), locale);
}

QString inLocaleMarks(const QString &plain, const QLocale &locale)
{
    const char32_t zero = locale.zeroDigit().toUcs4().value(0, U'0');
    QString out;
    for (const QChar c : plain) {
        if (c >= u'0' && c <= u'9') {
            const char32_t digit = zero + (c.unicode() - u'0');
            out += QString::fromUcs4(&digit, 1);
        } else if (c == u'.') {
            out += locale.decimalPoint();
        } else if (c == u'-') {
            out += locale.negativeSign();
        } else if (c == u'+') {
            out += locale.positiveSign();
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace NumberLocale
