#include "FontFacePins.h"

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>

#include <utility>

namespace {

// Application fonts are numbered from 0; a removed one leaves a gap. After this many
// numbers in a row without a font, there are no more.
constexpr int GapAfterTheLastFont = 64;

} // namespace

FontFacePins::FontFacePins(QObject *parent)
    : QObject(parent)
{
    // The database changes on the thread that adds a font (the QML loader's, for a
    // module's fonts): the faces are pinned on this object's thread, the window's.
    connect(qGuiApp, &QGuiApplication::fontDatabaseChanged, this, &FontFacePins::schedulePass, Qt::QueuedConnection);
    pinApplicationFonts();
}

void FontFacePins::schedulePass()
{
    if (std::exchange(m_passPending, true))
        return;
    QMetaObject::invokeMethod(this, &FontFacePins::pinApplicationFonts, Qt::QueuedConnection);
}

void FontFacePins::pinApplicationFonts()
{
    m_passPending = false;
    // The program's default font draws every text that names no family.
    const QFont defaultFont = QGuiApplication::font();
    pin(defaultFont.family(), defaultFont.styleName());
    // The fonts added since the last pass. A font of a family that was already there
    // may give that family's styles faces of its own file: all its styles are pinned
    // anew.
    int gap = 0;
    for (int id = m_nextFontId; gap < GapAfterTheLastFont; ++id) {
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (families.isEmpty()) {
            ++gap;
            continue;
        }
        gap = 0;
        m_nextFontId = id + 1;
        for (const QString &family : families) {
            for (const QString &style : QFontDatabase::styles(family))
                pin(family, style);
        }
    }
}

void FontFacePins::pin(const QString &family, const QString &style)
{
    const QFont font = style.isEmpty() ? QFont(family) : QFontDatabase::font(family, style, 12);
    const QRawFont engine = QRawFont::fromFont(font);
    if (!engine.isValid())
        return;
    // The same engine (so the same face) is held once.
    if (!m_pins.contains(engine))
        m_pins.append(engine);
}
