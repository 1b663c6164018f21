#include "ShownTextFunctions.h"

#include "ShownText.h"

QString ShownTextFunctions::visible(const QString &text)
{
    // A sentence from C++ may carry the marks of its names: each is drawn isolated.
    return ShownText::isolated(ShownText::visibleLine(text));
}

QString ShownTextFunctions::visibleLines(const QString &text)
{
    return ShownText::leftToRight(ShownText::visibleLines(text));
}

QString ShownTextFunctions::visibleLine(const QString &text)
{
    return ShownText::leftToRight(ShownText::visibleLine(text));
}

QString ShownTextFunctions::editable(const QString &shown)
{
    return ShownText::editable(shown);
}

QString ShownTextFunctions::typed(const QString &fieldText)
{
    return ShownText::typed(fieldText);
}
