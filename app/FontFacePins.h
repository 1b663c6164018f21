#pragma once

#include <QList>
#include <QObject>
#include <QRawFont>
#include <QString>

// Keeps one font engine of every application font face alive on the window's thread,
// from start-up until the program ends.
//
// Qt 6.4 keeps each thread's FreeType faces in a table of that thread. A window's text
// is laid out on the window's thread, but its glyphs are drawn, and let go, on the
// render thread. Once an application font is added while text shows (a FontLoader's
// first load does that), the window's thread drops its font engines and the render
// thread drops its glyph caches; the render thread then lets go of the last engine of
// a face and frees the face, but only its own table forgets it. The next text in that
// face on the window's thread reads the freed face and the program crashes. With an
// engine of every face held here, the render thread never holds the last one.
class FontFacePins : public QObject
{
    Q_OBJECT

public:
    // Pins the faces known now, and again whenever the font database changes.
    explicit FontFacePins(QObject *parent = nullptr);

    // How many font engines are held.
    int count() const { return int(m_pins.size()); }

private:
    // One pass when the event loop comes back, however many fonts were added meanwhile
    // (a module adds its fonts one by one).
    void schedulePass();
    void pinApplicationFonts();
    void pin(const QString &family, const QString &style);

    // A font added later may give a family and style a face of its own file: both
    // faces stay held, since text shown earlier still uses the first.
    QList<QRawFont> m_pins;
    // The first application font that no pass has seen yet.
    int m_nextFontId = 0;
    bool m_passPending = false;
};
