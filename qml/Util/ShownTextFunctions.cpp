#include "ShownTextFunctions.h"

#include "ShownText.h"

QString ShownTextFunctions::visible(const QString &text)
{
    return ShownText::isolated(ShownText::visible(text));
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
