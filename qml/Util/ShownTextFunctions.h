#pragma once

#include <QObject>
#include <QtQml/qqml.h>

// Text from outside as the screens show it: its control and format characters escaped,
// as the log escapes them (core's ShownText), for a screen that shows a name it was
// handed as is; visibleLines for a text of lines the screen wrote around such names.
// A name with right-to-left letters is an isolated run, and a text of lines is laid
// out left to right, so that neither turns the line around.
class ShownTextFunctions : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(ShownText)
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE static QString visible(const QString &text);
    Q_INVOKABLE static QString visibleLines(const QString &text);
};
