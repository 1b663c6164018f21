#include "TextAudit.h"

#include "ShownText.h"

#include <QQuickItem>

namespace {

int counted = 0;

bool isText(const QObject *item)
{
    for (const char *type : {"QQuickText", "QQuickTextInput", "QQuickTextEdit"})
        if (item->inherits(type))
            return true;
    return false;
}

QString pathOf(const QQuickItem *item)
{
    QStringList names;
    for (const QQuickItem *at = item; at; at = at->parentItem())
        if (!at->objectName().isEmpty())
            names << at->objectName();
    return names.isEmpty() ? QString::fromLatin1(item->metaObject()->className()) : names.join(QStringLiteral(" < "));
}

void judge(const QQuickItem *item, QStringList &found, const QString &markup)
{
    ++counted;
    const QString text = item->property("text").toString();
    if (ShownText::hasFormatCharacter(text))
        found << QStringLiteral("format character drawn in %1: %2").arg(pathOf(item), ShownText::visible(text));
    // A text input draws plain text only; Text and TextEdit have a format, whose
    // plain value is 0 for both.
    const QVariant format = item->property("textFormat");
    if (format.isValid() && format.toInt() != 0 && !markup.isEmpty() && text.contains(markup))
        found << QStringLiteral("outside markup drawn as format %1 in %2: %3")
                     .arg(format.toInt())
                     .arg(pathOf(item), text);
}

void walk(QQuickItem *item, QStringList &found, const QString &markup)
{
    if (isText(item))
        judge(item, found, markup);
    // A popup's content lies outside the item tree until it opens.
    for (QObject *child : item->children())
        if (child->inherits("QQuickPopup"))
            if (auto *content = child->property("contentItem").value<QQuickItem *>(); content && !content->parentItem())
                walk(content, found, markup);
    for (QQuickItem *child : item->childItems())
        walk(child, found, markup);
}

} // namespace

QStringList TextAudit::faults(QQuickItem *root, const QString &outsideMarkup)
{
    counted = 0;
    QStringList found;
    if (root)
        walk(root, found, outsideMarkup);
    return found;
}

int TextAudit::lastCount()
{
    return counted;
}
