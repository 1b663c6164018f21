#pragma once

#include <QObject>
#include <QQuickItem>
#include <QtQml/qqml.h>

// The direction a text field lays its line out in. Qt gives a text without letters of
// its own ("-10", "-۱۰") the system's writing direction, so that in a right-to-left
// locale a field draws "10-" beside an axis that reads "-1"; a field of numbers draws
// its line left to right, as numbers are written in every locale.
class TextDirectionFunctions : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(TextDirection)
    QML_SINGLETON

public:
    using QObject::QObject;

    // Lays the line of field (a TextInput or a TextField) out left to right, whatever
    // its text; false when field is neither.
    Q_INVOKABLE static bool leftToRight(QQuickItem *field);
};
