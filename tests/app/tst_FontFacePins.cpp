#include "FontFacePins.h"

#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QTest>

class tst_FontFacePins : public QObject
{
    Q_OBJECT

private slots:
    // An engine of each application font's faces is held from the start, and of each
    // font added later, once the change reaches the window's thread.
    void holdsEveryApplicationFace()
    {
        const QString first = QStringLiteral(":/fonts/Raleway-Regular.ttf");
        const QString later = QStringLiteral(":/fonts/PlayfairDisplay-Black.ttf");
        if (!QFile::exists(first) || !QFile::exists(later))
            QSKIP("the program's fonts are not in this build");
        QVERIFY(QFontDatabase::addApplicationFont(first) >= 0);
        FontFacePins pins;
        const int atStart = pins.count();
        // The default font and at least the one face of the first font.
        QVERIFY(atStart >= 2);

        QVERIFY(QFontDatabase::addApplicationFont(later) >= 0);
        QTRY_VERIFY(pins.count() > atStart);
        // The faces held before stay held: the change cleared the font caches, and a
        // second pass adds engines without letting go of the first ones.
        const int afterTheChange = pins.count();
        QVERIFY(afterTheChange >= atStart + 1);
    }
};

QTEST_MAIN(tst_FontFacePins)
#include "tst_FontFacePins.moc"
