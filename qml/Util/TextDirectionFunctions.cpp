#include "TextDirectionFunctions.h"

#include <QtQuick/private/qquicktextinput_p.h>
#include <QtQuick/private/qquicktextinput_p_p.h>

bool TextDirectionFunctions::leftToRight(QQuickItem *field)
{
    auto *input = qobject_cast<QQuickTextInput *>(field);
    if (!input)
        return false;
    // Qt Quick has no property for it. The text shown is laid out again at once: it may
    // not change for a while.
    auto *layout = static_cast<QQuickTextInputPrivate *>(QQuickItemPrivate::get(input));
    layout->setLayoutDirection(Qt::LeftToRight);
    layout->updateLayout();
    return true;
}
