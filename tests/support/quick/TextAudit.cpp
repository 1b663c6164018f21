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

// A character the screens show escaped, drawn as it is; a line break may be the
// program's own.
bool drawsHiddenCharacter(const QString &text)
{
    // The isolates the program sets around names and its own lines are no hidden text.
    QString drawn = text;
    drawn.removeIf([](QChar c) { return ShownText::isLayoutIsolate(c.unicode()); });
    for (const QChar c : drawn)
        if (c != u'\n' && !c.isSurrogate() && ShownText::isEscaped(c.unicode()))
            return true;
    return ShownText::hasFormatCharacter(drawn);
}

void judgeText(const QString &text, const QString &where, QStringList &found)
{
    if (drawsHiddenCharacter(text))
        found << QStringLiteral("control or format character drawn in %1: %2").arg(where, ShownText::visible(text));
}

void judge(const QQuickItem *item, QStringList &found, const QString &markup)
{
    ++counted;
    const QString text = item->property("text").toString();
    judgeText(text, pathOf(item), found);
    // A text input draws plain text only; Text and TextEdit have a format, whose
    // plain value is 0 for both.
    const QVariant format = item->property("textFormat");
    if (format.isValid() && format.toInt() != 0 && !markup.isEmpty() && text.contains(markup))
        found << QStringLiteral("outside markup drawn as format %1 in %2: %3")
                     .arg(format.toInt())
                     .arg(pathOf(item), text);
}

// An attached tool tip (ToolTip.text) is drawn by the style's one shared tool tip, in
// the automatic format, which shows markup and fetches the sources of its images.
void judgeAttachedToolTip(const QObject *attached, const QQuickItem *item, QStringList &found, const QString &markup)
{
    ++counted;
    const QString text = attached->property("text").toString();
    const QString where = QStringLiteral("the attached tool tip of %1").arg(pathOf(item));
    judgeText(text, where, found);
    if (!markup.isEmpty() && text.contains(markup))
        found << QStringLiteral("outside markup drawn in %1: %2").arg(where, text);
}

void walk(QQuickItem *item, QStringList &found, const QString &markup)
{
    if (isText(item))
        judge(item, found, markup);
    for (QObject *child : item->children()) {
        // A popup's content lies outside the item tree until it opens.
        if (child->inherits("QQuickPopup")) {
            if (auto *content = child->property("contentItem").value<QQuickItem *>(); content && !content->parentItem())
                walk(content, found, markup);
        } else if (child->inherits("QQuickToolTipAttached")) {
            judgeAttachedToolTip(child, item, found, markup);
        }
    }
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
