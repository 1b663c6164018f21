#pragma once

#include <QObject>
#include <QtQml/qqml.h>

// Text from outside as the screens show it: its control and format characters escaped,
// as the log escapes them (core's ShownText), for a screen that shows a name it was
// handed as is; visibleLines for a text of lines the screen wrote around such names.
// A name with right-to-left letters is an isolated run, and a text of lines is laid
// out left to right, so that neither turns the line around. A field where the user
// edits a name shows editable() and hands typed() of its text on.
class ShownTextFunctions : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(ShownText)
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE static QString visible(const QString &text);
    Q_INVOKABLE static QString visibleLines(const QString &text);
    // A line of the program's text (a status line from C++) with its names isolated.
    Q_INVOKABLE static QString visibleLine(const QString &text);
    Q_INVOKABLE static QString editable(const QString &shown);
    Q_INVOKABLE static QString typed(const QString &fieldText);
};
