#include "ShownTextFunctions.h"

#include "ShownText.h"

QString ShownTextFunctions::visible(const QString &text)
{
    return ShownText::visible(text);
}
