#pragma once

#include <QObject>
#include <QVariantMap>
#include <QtQml/qqml.h>

// The one reader of typed numbers (core's NumberReader) as the fields read their text,
// and the number locale they read and write in (core's NumberLocale).
// read() gives {verdict, value, otherValue, plain, hasDigit}, the verdict one of
// "number", "ambiguous" (value in the locale's writing, otherValue in C's), "empty",
// "notANumber", "tooLarge" and "tooSmall", plain the number as C writes it, and
// hasDigit whether the text holds a digit of any script; a field reading at every key passes an exponent still
// being typed ("2e-") as the number before it.
class NumberReaderFunctions : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(NumberReader)
    // The user's number locale, for Qt.locale(): Qt.locale() alone takes the words' locale's name.
    Q_PROPERTY(QString localeName READ localeName CONSTANT)
    QML_SINGLETON

public:
    using QObject::QObject;

    static QString localeName();

    // localeName: as Qt.locale(NumberReader.localeName).name gives it ("de_DE", "C").
    Q_INVOKABLE static QVariantMap read(const QString &text, const QString &localeName);
    // A number written as C writes it ("-1.5e-7") in the marks and digits of localeName.
    Q_INVOKABLE static QString inLocaleMarks(const QString &plain, const QString &localeName);
    // value with the fewest digits that read back as value, in localeName's writing without groups.
    Q_INVOKABLE static QString shortest(double value, const QString &localeName);
};
