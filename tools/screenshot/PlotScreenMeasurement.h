#pragma once

#include "StreamCounter.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>

#include <ctime>
#include <functional>
#include <memory>
#include <vector>

class QQuickWindow;

// Watches the plot screen of a running program while a board streams into it, and
// prints what it costs and what it loses, each minute and at the end:
// - frame time: from the moment a chart took new points to the swap of the frame
//   that shows them (when the charts report their new points), and the CPU time the
//   GUI and render threads spent per frame, and the time between frames;
// - the program's CPU time as a share of one core, and its resident memory;
// - samples lost: the program's own count, the system's count of datagrams it dropped
//   on the datagram port, and the gaps in the time grid of the signals streamed here
//   beside the plotted ones.
// A board that loses its link and comes back is monitored by a new monitor, which goes
// on from the counts of the one before: the figures follow the board's current monitor,
// and the streams counted here are asked for again from it.
class PlotScreenMeasurement : public QObject
{
    Q_OBJECT

public:
    // The board's external monitor of the moment (its charts, its signals and its count
    // of lost samples), null while it has none.
    using MonitorLookup = std::function<QObject *()>;

    // datagramPort: the program's local datagram port.
    PlotScreenMeasurement(QQuickWindow *window, MonitorLookup monitor, quint16 datagramPort);
    ~PlotScreenMeasurement() override;

    // Streams element 0 of the signal of that name (or path) at its own rate into a
    // counter of its samples; false when the board's monitor has no such signal.
    bool stream(const QString &signal);
    void run(int seconds);
    // A count of the board's monitor (lostSamples, unreadSamples) since run began, over
    // every monitor of the board; -1 when no monitor counted.
    qint64 sinceStart(const char *count);

private slots:
    void pointsTaken();

private:
    struct ThreadTimes
    {
        double program = 0; // ms of CPU time
        double gui = 0;
        qint64 wall = 0; // ms
    };

    struct Frames
    {
        QList<double> times;     // ms from new points to the swap
        QList<double> cpu;       // ms of CPU time of the GUI and render threads
        QList<double> intervals; // ms
    };

    void frameSwapped();
    Frames takeFrames();
    // Samples lost, datagrams dropped and samples received count from the start of run.
    void report(const char *label, const Frames &frames, const ThreadTimes &since);
    ThreadTimes threadTimes() const;
    // Takes up the board's monitor of the moment when it changed: its charts and the
    // streams counted here.
    void followMonitor();
    bool subscribe(qsizetype stream);
    void unsubscribeAll();
    // The monitor's count of that name; between links, where the board's last monitor
    // left it; -1 when none counted.
    qint64 monitorCount(const char *name);
    qint64 droppedDatagrams() const;

    // A stream counted here, by the name of its signal.
    struct Streamed
    {
        QString name;
        std::unique_ptr<StreamCounter> counter;
        QPointer<QObject> signal;
        int handle = -1;
    };

    QPointer<QQuickWindow> m_window;
    MonitorLookup m_lookUpMonitor;
    QPointer<QObject> m_monitor;
    const quint16 m_datagramPort;
    clockid_t m_guiClock{};
    QElapsedTimer m_clock;
    std::vector<Streamed> m_streamed;
    QHash<QByteArray, qint64> m_countsAtStart;
    QHash<QByteArray, qint64> m_lastCounts; // of the last monitor seen
    qint64 m_droppedAtStart = 0;

    // Written on the render thread, read on the GUI thread.
    mutable QMutex m_lock;
    QList<double> m_frameTimes;    // ms from new points to the swap
    QList<double> m_frameCpu;      // ms of CPU time of the GUI and render threads
    QList<double> m_frameInterval; // ms
    qint64 m_pointsTaken = -1;     // ns of m_clock: the charts took new points
    qint64 m_inFlight = -1;        // ns: those of the frame being rendered
    qint64 m_lastSwap = -1;
    double m_lastGuiCpu = -1;
    double m_lastRenderCpu = -1;
    bool m_reportsPoints = false;
};
