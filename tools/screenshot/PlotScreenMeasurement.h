#pragma once

#include "SignalSink.h"

#include <QElapsedTimer>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>

#include <ctime>
#include <memory>
#include <deque>
#include <optional>
#include <vector>

class QQuickWindow;

namespace SimulinkDataTypes {
class SimulinkSignal;
}

// Watches the plot screen of a running program while a board streams into it, and
// prints what it costs and what it loses, each minute and at the end:
// - frame time: from the moment a chart took new points to the swap of the frame
//   that shows them (when the charts report their new points), and the CPU time the
//   GUI and render threads spent per frame, and the time between frames;
// - the program's CPU time as a share of one core, and its resident memory;
// - samples lost: the program's own count, the system's count of datagrams it dropped
//   on the datagram port, and the gaps in the time grid of the signals streamed here
//   beside the plotted ones.
class PlotScreenMeasurement : public QObject
{
    Q_OBJECT

public:
    // monitor: the board's external monitor (its charts and its count of lost
    // samples); datagramPort: the program's local datagram port.
    PlotScreenMeasurement(QQuickWindow *window, QObject *monitor, quint16 datagramPort);
    ~PlotScreenMeasurement() override;

    // Streams element 0 of signal at its own rate into a counter of its samples.
    bool stream(SimulinkDataTypes::SimulinkSignal *signal);
    void run(int seconds);

private slots:
    void pointsTaken();

private:
    // Counts the samples of one stream and the gaps in its time grid.
    class StreamCounter : public SimulinkDataTypes::SignalSink
    {
    public:
        explicit StreamCounter(double periodNanoseconds)
            : m_period(periodNanoseconds)
        {
        }
        uint16_t elementOffset() const override { return 0; }
        void addSample(uint64_t timestamp, double value) override;
        // Places still empty 5 s after the stream ran past them, as the program counts
        // its losses; and those younger, which a late sample may still fill.
        qint64 missing() const { return m_missing; }
        qint64 awaited() const;
        qint64 received = 0;

    private:
        struct Gap
        {
            uint64_t after = 0; // the samples on either side (ns)
            uint64_t before = 0;
            qint64 empty = 0; // places still empty between them
        };
        double m_period;
        std::optional<uint64_t> m_last;
        std::deque<Gap> m_gaps;  // of the last 5 s, in time order
        uint64_t m_gapsGone = 0; // gaps taken out at the front so far
        uint64_t m_lateHint = 0; // where the last late sample went, counted with those gone
        qint64 m_missing = 0;
    };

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
    qint64 lostSamples() const;
    qint64 droppedDatagrams() const;

    QPointer<QQuickWindow> m_window;
    QPointer<QObject> m_monitor;
    const quint16 m_datagramPort;
    clockid_t m_guiClock{};
    QElapsedTimer m_clock;
    std::vector<std::unique_ptr<StreamCounter>> m_counters;
    QList<QPointer<SimulinkDataTypes::SimulinkSignal>> m_streamed;
    QList<int> m_handles;
    qint64 m_lostAtStart = 0;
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
