/*
 * Checks the branding module's fonts and images. initTestCase loads the module through a QML
 * engine, which puts its fonts into the font database. Later slots check that each family resolves
 * to the expected style, that the icon font forms ligatures, and that bundled images have their
 * sizes. fontFiles and loadFonts of the plugin are also called directly. QTest runs slots in
 * declaration order, and the last slot depends on that, since it removes every application font.
 */
#include "BrandingPlugin.h"
#include "RegisteredTest.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTest>
#include <QTextLayout>

#include <memory>

// The fonts come into the font database when a QML engine first imports the
// module. A font the build could not fetch is missing from the resources; its
// checks are skipped, as the program then falls back to a system font.
class tst_BrandingFonts : public QObject
{
    Q_OBJECT

private:
    // A font missing from the resources is what makes a check skip instead of fail.
    static bool built(const QString &file) { return QFile::exists(QStringLiteral(":/fonts/") + file); }

private slots:
    void initTestCase()
    {
        // Checked before the module loads, so a copy installed on the system cannot make the later
        // checks pass.
        QVERIFY2(!QFontDatabase::families().contains(QStringLiteral("Poppins")),
                 "the family must come from the module, not from the system");
        QQmlEngine engine;
        // The module is looked up in the resources under this import path.
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        // The component imports the module and reads a property of its singleton, so creating it
        // loads the plugin and its fonts.
        component.setData(
            "import QtQuick\nimport ostrel.Branding\nQtObject { property color c: OstrelColors.accentColor }", QUrl());
        // The object is deleted at the end of the scope with its engine, while the fonts it loaded
        // stay in the database for the later slots.
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
    }

    void everyFontFileIsInTheList()
    {
        const QStringList files = ostrel_BrandingPlugin::fontFiles();
        // The icon font comes first in the list.
        QCOMPARE(files.first(), QStringLiteral(":/fonts/MaterialSymbolsRounded.ttf"));
        // Each of the two text families has 18 files, counted by the ':/fonts/<family>-' prefix.
        for (const char *family : {"Poppins", "Raleway"})
            QCOMPARE(files.filter(QStringLiteral(":/fonts/%1-").arg(QLatin1String(family))).size(), 18);
    }

    void familyResolves_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("family");
        QTest::addColumn<int>("weight");
        QTest::addColumn<QString>("styleName");

        QTest::newRow("Poppins") << "Poppins-Regular.ttf"
                                 << "Poppins" << int(QFont::Normal) << "Regular";
        QTest::newRow("Poppins Light by weight") << "Poppins-Light.ttf"
                                                 << "Poppins" << int(QFont::Light) << "Light";
        // These styles are reached by their own family name at normal weight, not by asking for a
        // weight.
        QTest::newRow("Poppins SemiBold by name") << "Poppins-SemiBold.ttf"
                                                  << "Poppins SemiBold" << int(QFont::Normal) << "SemiBold";
        QTest::newRow("Raleway") << "Raleway-Regular.ttf"
                                 << "Raleway" << int(QFont::Normal) << "Regular";
        QTest::newRow("Raleway bold") << "Raleway-Bold.ttf"
                                      << "Raleway" << int(QFont::Bold) << "Bold";
        QTest::newRow("Raleway Thin by name") << "Raleway-Thin.ttf"
                                              << "Raleway Thin" << int(QFont::Normal) << "Thin";
        QTest::newRow("Playfair Display") << "PlayfairDisplay-Regular.ttf"
                                          << "Playfair Display" << int(QFont::Normal) << "Regular";
        QTest::newRow("Material Symbols Rounded") << "MaterialSymbolsRounded.ttf"
                                                  << "Material Symbols Rounded" << int(QFont::Normal) << "Regular";
    }
    void familyResolves()
    {
        QFETCH(QString, file);
        QFETCH(QString, family);
        QFETCH(int, weight);
        QFETCH(QString, styleName);
        if (!built(file))
            QSKIP("this font could not be fetched when the program was built");
        QVERIFY(QFontDatabase::families().contains(family));
        QFont font(family);
        font.setWeight(QFont::Weight(weight));
        // QFontInfo reports what the database actually matched, so a missing family resolves to
        // another font and the family comparison fails.
        const QFontInfo info(font);
        QCOMPARE(info.family(), family);
        QCOMPARE(info.styleName(), styleName);
    }

    // The icon font draws an icon's name as one glyph, a ligature.
    void iconNamesBecomeOneGlyph()
    {
        if (!built(QStringLiteral("MaterialSymbolsRounded.ttf")))
            QSKIP("the icon font could not be fetched when the program was built");
        for (const QString &icon : {QStringLiteral("close"), QStringLiteral("terminal")}) {
            // Laid out as one line, the name must shape into one glyph across all runs. Without
            // the ligature each letter would be a glyph, e.g. five for close.
            QTextLayout layout(icon, QFont(QStringLiteral("Material Symbols Rounded")));
            layout.beginLayout();
            layout.createLine();
            layout.endLayout();
            qsizetype glyphs = 0;
            for (const QGlyphRun &run : layout.glyphRuns())
                glyphs += run.glyphIndexes().size();
            QCOMPARE(glyphs, qsizetype(1));
        }
    }

    void brandingImages_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QSize>("size");
        QTest::newRow("footer logo") << ":/images/logo/Ostrel_Footer_logo.svg" << QSize(330, 60);
        QTest::newRow("wordmark") << ":/images/logo/registered/Ostrel_Wordmark_black.svg" << QSize(270, 52);
        QTest::newRow("three bars") << ":/images/UIAssets/3-bars.svg" << QSize(55, 35);
    }
    void brandingImages()
    {
        QFETCH(QString, path);
        QFETCH(QSize, size);
        QImageReader reader(path);
        // size() is read before read() decodes the image, which must then not be null.
        QVERIFY2(reader.canRead(), qPrintable(reader.errorString()));
        QCOMPARE(reader.size(), size);
        QVERIFY(!reader.read().isNull());
    }

    // Last: it starts from an empty set of application fonts.
    void aMissingFileIsSkippedWithOneWarning()
    {
        if (!built(QStringLiteral("Raleway-Thin.ttf")) || !built(QStringLiteral("Poppins-Thin.ttf")))
            QSKIP("the fonts of this check could not be fetched when the program was built");
        // Removing every application font, including those from initTestCase, leaves only what
        // loadFonts adds next.
        QVERIFY(QFontDatabase::removeAllApplicationFonts());
        QVERIFY(!QFontDatabase::families().contains(QStringLiteral("Raleway Thin")));

        const QString missing = QStringLiteral(":/fonts/Missing-Regular.ttf");
        // The one expected warning names the missing resource. failOnWarning with a pattern that
        // matches any text turns every other warning into a failure, so exactly one warning is
        // allowed.
        QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("Failed to load font \"%1\"").arg(missing)));
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
        // The missing file lies between two real ones, so loadFonts must go on after a failure and
        // still load the third.
        ostrel_BrandingPlugin::loadFonts({QStringLiteral(":/fonts/Raleway-Thin.ttf"), missing,
                                          QStringLiteral(":/fonts/Poppins-Thin.ttf")});
        const QStringList families = QFontDatabase::families();
        QVERIFY(families.contains(QStringLiteral("Raleway Thin")));
        QVERIFY(families.contains(QStringLiteral("Poppins Thin")));
        // A family not in the list must not come back, which shows that only the given files were
        // loaded.
        QVERIFY(!families.contains(QStringLiteral("Poppins SemiBold")));
    }
};

HALVORA_TEST_MAIN(tst_BrandingFonts)
#include "tst_BrandingFonts.moc"
