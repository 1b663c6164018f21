#include "SmallTextAudit.h"

#include <QFont>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>

#include <algorithm>

namespace {

bool showsText(const QObject *item)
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

// A text item as small as its font says; one that shrinks to fit its width is
// shrunk by as much as its full width exceeds its room, down to its smallest size.
double shownPixelSize(const QObject *text)
{
    const double size = pixelSizeOf(text->property("font").value<QFont>());
    const QVariant fitting = text->property("fontSizeMode");
    if (!fitting.isValid() || fitting.toInt() == 0)
        return size;
    const double room = text->property("width").toDouble();
    const double fullWidth = text->property("implicitWidth").toDouble();
    const double shrunk = fullWidth > room && fullWidth > 0 ? size * room / fullWidth : size;
    return std::max(shrunk, text->property("minimumPixelSize").toDouble());
}

void judge(const QObject *text, const QString &shown, const QString &where, double limit, QStringList &found)
{
    const double size = shownPixelSize(text);
    if (!shown.isEmpty() && size > 0 && size < limit - 0.05)
        found << QStringLiteral("%1 px: %2 (%3)").arg(size, 0, 'f', 1).arg(shown.left(60), where);
}

// The texts of a tool tip that hovering an item would show: they are hidden until
// then, so they are looked at whether shown or not.
void collectToolTip(const QObject *tip, const QString &where, double limit, QStringList &found)
{
    const QString text = tip->property("text").toString().simplified();
    if (text.isEmpty())
        return;
    auto *content = tip->property("contentItem").value<QQuickItem *>();
    if (!content)
        return;
    QList<const QObject *> pending{content};
    while (!pending.isEmpty()) {
        const QObject *at = pending.takeFirst();
        if (showsText(at))
            judge(at, text, where + QStringLiteral(" (tool tip)"), limit, found);
        if (const auto *item = qobject_cast<const QQuickItem *>(at))
            for (const QQuickItem *child : item->childItems())
                pending << child;
    }
}

// Whether an item reaches into the window at all (a list builds rows beyond its
// view, a page its parts below the window's edge).
bool inWindow(const QQuickItem *item)
{
    const QQuickWindow *window = item->window();
    if (!window)
        return false;
    const QRectF place = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    return place.intersects(QRectF(0, 0, window->width(), window->height()));
}

void collect(QQuickItem *item, double limit, QStringList &found)
{
    if (!item->isVisible() || item->opacity() <= 0.0)
        return;
    if (showsText(item) && inWindow(item))
        judge(item, item->property("text").toString().simplified(), pathOf(item), limit, found);
    for (const QObject *child : item->children())
        if (child->inherits("QQuickToolTip"))
            collectToolTip(child, pathOf(item), limit, found);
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
