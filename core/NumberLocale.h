#pragma once

#include <QLocale>
#include <QString>

// The conventions the user reads and writes numbers in, decided in one place for every
// field that reads a typed number and every number the program shows. They are the
// number locale the user set, as the C library takes it: LC_ALL, else LC_NUMERIC, else
// LANG. LANGUAGE and LC_MESSAGES choose the words only: English words with German
// numbers ("1.234,5") is a common setting. A default locale the program set itself
// (QLocale::setDefault) is its own choice and stands for both.
namespace NumberLocale {

QLocale ofUser();

// The number locale's name, as QML's Qt.locale() takes it back ("de_DE", "C").
QString name();

// value with the fewest significant digits that read back as value, in locale's marks
// and digits and without group marks, which a field would read back as another number
// ("1.000" is 1 in C).
QString shortest(double value, const QLocale &locale = ofUser());

// A number written as C writes it ("-1234.5e-6", no groups) in locale's decimal mark,
// signs and digits. The exponent stays "e", which every locale's field reads (Qt's own
// formatting writes "E" in most locales, "×10^" in some).
QString inLocaleMarks(const QString &plain, const QLocale &locale = ofUser());

} // namespace NumberLocale
