// The plot screen's real frame, rendering included: the workspace's chart panel with its
// four charts of four signals each, in a window of the size the program gives it,
// drawn offscreen by Qt Quick's software renderer. Each frame takes 1/60 s of samples
// at 10 kHz into every plotted signal, refreshes the charts as the screen's frame
// clock does, lets the charts paint what changed and renders the window; the charts
// scroll, so that each shows a whole x range (10 s) of samples. Reported as
// time per frame and the points the charts hold.

#include "ActiveScalar.h"
#include "DoubleSignalModel.h"
#include "ExternalMonitor.h"
#include "MonitoringQmlTypes.h"
#include "SeriesLineItem.h"
#include "plotContainer.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QJSValue>
#include <QLineSeries>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlPropertyMap>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QTemporaryDir>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace monitoring;

constexpr int Rate = 10000;
constexpr int FramesPerSecond = 60;

// The chart panel of the workspace as the program shows it beside the variable list
// on a full-HD screen, with the window properties the screens read.
constexpr const char *ScreenQml = R"(
import QtQuick
import "qrc:/Modules/Monitoring/GUI"

Window {
    width: 1440
    height: 1000
    visible: true
    readonly property real hRef: 1080
    readonly property real uScale: hRef / 1080.01

    WorkPanel {
        objectName: "workPanel"
        anchors.fill: parent
    }
}
)";

struct PlotScreen
{
    // The signals are in the charts' slots before the charts are built, as when they
    // are restored from an earlier session.
    PlotScreen()
        : settings(folder.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat)
        , monitor(nullptr, nullptr, nullptr, &settings)
    {
        registerMonitoringQmlTypes();
        QList<plotContainer *> containers;
        for (int c = 0; c < ExternalMonitor::PlotContainerCount; ++c) {
            auto *container = new plotContainer(&monitor);
            // Scrolling, so that every frame shows a whole x range of samples.
            container->setDynamicXrange(false);
            containers << container;
            for (int s = 0; s < plotContainer::SlotCount; ++s)
                container->addSignal(model.addSignal(Rate), {0, 0}, s);
        }
        monitor.setPlotContainers(containers);

        board.insert(QStringLiteral("appRunning"), true);
        board.insert(QStringLiteral("externalMonitor"), QVariant::fromValue<QObject *>(&monitor));
        factory.insert(QStringLiteral("selectedDevice"), QVariant::fromValue<QObject *>(&board));
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine.rootContext()->setContextProperty(QStringLiteral("ostFactory"), &factory);
        QQmlComponent component(&engine);
        component.setData(ScreenQml, QUrl(QStringLiteral("qrc:/bench/PlotScreen.qml")));
        window.reset(qobject_cast<QQuickWindow *>(component.create()));
        if (!window)
            qFatal("The plot screen did not load: %s", qPrintable(component.errorString()));
        // Until every chart has handed its parts to its container.
        for (int i = 0; i < 200 && !chartsReady(); ++i)
            frame();
        if (!chartsReady())
            qFatal("The charts did not come up");
    }

    // The items of the window that are charts (the grid's delegates are not the
    // window's children, so the item tree is walked).
    QList<QQuickItem *> charts() const
    {
        QList<QQuickItem *> found;
        QList<QQuickItem *> pending{window->contentItem()};
        while (!pending.isEmpty()) {
            QQuickItem *item = pending.takeLast();
            if (item->objectName() == QLatin1String("chartView"))
                found << item;
            pending << item->childItems();
        }
        return found;
    }
    bool chartsReady() const { return charts().size() == ExternalMonitor::PlotContainerCount; }

    // The samples of one frame's time into every plotted signal.
    void samples()
    {
        const uint64_t from = uint64_t(m_frame) * Rate / FramesPerSecond;
        const uint64_t to = uint64_t(m_frame + 1) * Rate / FramesPerSecond;
        ++m_frame;
        int s = 0;
        for (plotContainer *container : monitor.plotContainers()) {
            for (int slot = 0; slot < plotContainer::SlotCount; ++slot, ++s) {
                ActiveScalar *scalar = container->scalarAt(slot);
                if (!scalar)
                    continue;
                for (uint64_t n = from + 1; n <= to; ++n)
                    scalar->addData({n * (1'000'000'000 / Rate),
                                     std::sin(0.002 * double(n) * double(s + 1)) * (s + 1)});
            }
        }
    }

    // One frame as the screen makes it: the charts refreshed, their painting done, the
    // window rendered.
    void frame()
    {
        for (plotContainer *container : monitor.plotContainers())
            container->qSGUpdate();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(window->grabWindow());
    }

    qsizetype points() const
    {
        // Held by the chart's series, or by its line item where the window draws the
        // lines in its scene.
        qsizetype count = 0;
        for (const QQuickItem *chart : charts()) {
            // The chart's pane holds its series; the chart sits inside the pane's face.
            QVariant held;
            for (const QQuickItem *item = chart->parentItem(); item && !held.isValid(); item = item->parentItem())
                held = item->property("series");
            const QJSValue series = held.value<QJSValue>();
            for (quint32 i = 0; i < quint32(series.property(QStringLiteral("length")).toInt()); ++i)
                if (const auto *line = qobject_cast<QXYSeries *>(series.property(i).toQObject()))
                    count += line->count();
            for (const QQuickItem *child : chart->childItems())
                if (const auto *lines = qobject_cast<const SeriesLineItem *>(child))
                    for (int i = 0; i < SeriesLineItem::LineCount; ++i)
                        count += lines->points(i).size();
        }
        return count;
    }

    QTemporaryDir folder;
    QSettings settings;
    DoubleSignalModel model;
    ExternalMonitor monitor;
    QQmlPropertyMap board;
    QQmlPropertyMap factory;
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;

private:
    int m_frame = 0;
};

void PlotScreen_16x10kHz(benchmark::State &state)
{
    PlotScreen screen;
    // Twenty seconds first, so that the 10 s windows hold all they ever hold.
    for (int i = 0; i < 20 * FramesPerSecond; ++i)
        screen.samples();
    screen.frame();
    for (auto _ : state) {
        screen.samples();
        screen.frame();
    }
    state.counters["points_per_frame"] = double(screen.points());
    if (const QByteArray picture = qgetenv("HALVORA_BENCH_PICTURE"); !picture.isEmpty())
        screen.window->grabWindow().save(QString::fromLocal8Bit(picture));
}
BENCHMARK(PlotScreen_16x10kHz)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

} // namespace

// Charts need the widgets application, as in the program.
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The charts' slots keep their names in the application's settings: those of a
    // folder of this run's own.
    QTemporaryDir configuration;
    qputenv("XDG_CONFIG_HOME", configuration.path().toLocal8Bit());
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Halvora Lab benchmark"));
    QApplication::setOrganizationName(QStringLiteral("Ostrel"));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
