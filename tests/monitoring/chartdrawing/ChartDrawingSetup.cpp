// The runner of the chart drawing test: the widgets application that charts need, an
// engine that imports the program's QML modules, on a real display.
#include "HalvoraTestPaths.h"
#include "MonitoringQmlTypes.h"

#include <QApplication>
#include <QQmlEngine>
#include <QtQuickTest>

class ChartDrawingSetup : public QObject
{
    Q_OBJECT

public slots:
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine->addImportPath(HALVORA_QML_IMPORT_DIR);
        registerMonitoringQmlTypes();
    }
};

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Halvora Lab"));
    QApplication::setOrganizationName(QStringLiteral("Ostrel"));
    QTEST_SET_MAIN_SOURCE_PATH
    ChartDrawingSetup setup;
    return quick_test_main_with_setup(argc, argv, "chart_drawing", QUICK_TEST_SOURCE_DIR, &setup);
}

#include "ChartDrawingSetup.moc"
