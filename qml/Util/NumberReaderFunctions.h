#pragma once

#include <QObject>
#include <QVariantMap>
#include <QtQml/qqml.h>

// The one reader of typed numbers (core's NumberReader) as the fields read their text:
// read() gives {verdict, value, otherValue, plain, hasDigit}, the verdict one of
// "number", "ambiguous" (value in the locale's writing, otherValue in C's), "empty",
// "notANumber", "tooLarge" and "tooSmall", plain the number as C writes it, and
// hasDigit whether the text holds a digit of any script; a field reading at every key passes an exponent still
// being typed ("2e-") as the number before it.
class NumberReaderFunctions : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(NumberReader)
    QML_SINGLETON

public:
    using QObject::QObject;

    // localeName: as Qt.locale().name gives it ("de_DE", "C").
    Q_INVOKABLE static QVariantMap read(const QString &text, const QString &localeName);
};
