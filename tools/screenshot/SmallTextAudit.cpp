#include "SmallTextAudit.h"

#include <QFont>
#include <QGuiApplication>
#include <QQuickItem>
#include <QScreen>

namespace {

bool showsText(const QQuickItem *item)
{
    for (const char *type : {"QQuickText", "QQuickTextInput", "QQuickTextEdit"})
        if (item->inherits(type))
            return true;
    return false;
}

double pixelSizeOf(const QFont &font)
{
    if (font.pixelSize() > 0)
        return font.pixelSize();
    const QScreen *screen = QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
    return font.pointSizeF() * dpi / 72.0;
}

QString pathOf(const QQuickItem *item)
{
    QStringList names;
    for (const QQuickItem *at = item; at; at = at->parentItem())
        if (!at->objectName().isEmpty())
            names << at->objectName();
    return names.join(QStringLiteral(" < "));
}

void collect(QQuickItem *item, double limit, QStringList &found)
{
    if (!item->isVisible() || item->opacity() <= 0.0)
        return;
    if (showsText(item)) {
        const QString text = item->property("text").toString().simplified();
        const double size = pixelSizeOf(item->property("font").value<QFont>());
        if (!text.isEmpty() && size > 0 && size < limit - 0.05)
            found << QStringLiteral("%1 px: %2 (%3)").arg(size, 0, 'f', 1).arg(text.left(60), pathOf(item));
    }
    for (QQuickItem *child : item->childItems())
        collect(child, limit, found);
}

} // namespace

QStringList smallTexts(QQuickItem *root, double minimumPixelSize)
{
    QStringList found;
    if (root)
        collect(root, minimumPixelSize, found);
    return found;
}
