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
