/*
 * Compiles small inline QML documents against the application's own engine, so every import, type
 * and singleton they name must resolve there. Each slot builds a fresh main_Application under
 * qApp, loads text into a QQmlComponent, creates the object and reads its properties back. A null
 * object fails the test with the component's error string, which names the import or type that did
 * not resolve.
 */
#include "RegisteredTest.h"
#include "main_Application.h"

#include <QApplication>
#include <QFontDatabase>
#include <QQmlComponent>
#include <QTest>

#include <memory>

// The application's own engine finds the support modules that the screens import.
class tst_ApplicationModules : public QObject
{
    Q_OBJECT

private slots:
    void theApplicationImportsTheSupportModules()
    {
        main_Application app(nullptr, qApp);
        QQmlComponent component(&app.engine());
        component.setData("import QtQuick\n"
                          "import ostrel.Util\n"
                          "import ostrel.Branding\n"
                          "import ostrel.Controls\n"
                          "Item {\n"
                          "    property color accent: OstrelColors.accentColor\n"
                          "    property bool built: BuildInfo.buildDateTime.getFullYear() > 2000\n"
                          "    Button { text: \"OK\" }\n"
                          "    property string cache: paths.getCachePath()\n"
                          "    StandardPaths { id: paths }\n"
                          "    CachedLoader { id: loader }\n"
                          "}",
                          QUrl());
        // Declared after app and component, the object is destroyed first, so it never outlives
        // the engine that made it.
        std::unique_ptr<QObject> item(component.create());
        QVERIFY2(item, qPrintable(component.errorString()));
        QCOMPARE(item->property("accent").value<QColor>(), QColor(61, 177, 153));
        QVERIFY(!item->property("cache").toString().isEmpty());
        // An unset build time fails here: a date at the epoch gives the year 1970, and an invalid
        // date gives NaN, which is never greater than 2000.
        QVERIFY(item->property("built").toBool());
        // The font check runs only when the font is compiled into the resources; without it the
        // check is skipped.
        if (QFile::exists(QStringLiteral(":/fonts/Poppins-Regular.ttf")))
            QVERIFY(QFontDatabase::families().contains(QStringLiteral("Poppins")));
    }

    void theApplicationOffersTheRobotModules()
    {
        main_Application app(nullptr, qApp);
        QQmlComponent component(&app.engine());
        component.setData("import QtQml\n"
                          "import ostrel.Resources\n"
                          "import ostrel.SceneDescription\n"
                          "MapContext {\n"
                          "    property int mapKind: RobotResourceType.Map\n"
                          "    property real east: Scene.coordinate(3, 4, 0).length()\n"
                          "}",
                          QUrl());
        std::unique_ptr<QObject> item(component.create());
        QVERIFY2(item, qPrintable(component.errorString()));
        QCOMPARE(item->property("mapKind").toInt(), 5);
        // The coordinate (3, 4, 0) has length sqrt(9 + 16 + 0) = 5, so an exact comparison holds.
        QCOMPARE(item->property("east").toDouble(), 5.0);
    }
};

HALVORA_TEST_MAIN(tst_ApplicationModules)
#include "tst_ApplicationModules.moc"
