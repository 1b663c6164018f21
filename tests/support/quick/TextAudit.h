#pragma once

#include <QObject>
#include <QStringList>

class QQuickItem;

// Outside text as the items under a root draw it. Every text item (Text, Label,
// TextEdit, TextArea, TextInput, TextField), shown or not, the content of every popup
// declared there (tool tips, dialogs) and every attached tool tip (ToolTip.text) is
// looked at: one that draws a control character (a line break aside) or a format
// character as it is, or that draws the given markup of outside text (such as "<i>")
// in a format other than plain text, is a fault; an attached tool tip always draws in
// the style's automatic format. QML tests reach it as a context property and hand it
// screens loaded with outside text that holds both.
class TextAudit : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Each fault as "<what> in <item>: <text>"; the item by its object names up to
    // the root, or its class.
    Q_INVOKABLE static QStringList faults(QQuickItem *root, const QString &outsideMarkup);

    // How many text items the last walk looked at, so that a test knows it saw some.
    Q_INVOKABLE static int lastCount();
};
