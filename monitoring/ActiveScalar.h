#pragma once

#include "SignalSink.h"

#include <QList>
#include <QObject>
#include <QPointF>

#include <cstdint>
#include <vector>

// The live store of one plotted signal element. Every x range the chart offers has a
// window of decimated chart points in which each time bucket keeps only its lowest
// and highest sample, so a window holds about two points per bucket whatever the
// sample rate, plus the window's extremes for the automatic y range. The raw samples
// are kept for value look-ups in a ring that holds the longest x range at the
// signal's rate, as far as its share of the raw sample budget (RawSampleBudget)
// allows, so memory stays flat however long the signal is shown.
//
// Where samples are missing (a step of one and a half of the stream's time grid or
// more, the grid being the smallest step seen, as the data channel counts losses), a
// window gets a point whose value is NaN between the samples on either side, which
// breaks the chart's line: a gap never looks like signal. A bucket's width of time
// (counted from time 0) breaks the line once, at its last gap, and the samples before
// that gap join the line before it: a link that leaves a gap every other sample
// leaves a window as many points as its width does, and the chart still breaks in
// every bucket where samples are missing.
// A sample that comes after newer ones (over a link that reorders or delays) takes
// its place among them, so the line runs through it and breaks only where samples
// are still missing; one older than every kept sample, or one taken already, is
// dropped. Where its place in a window lies before what the chart shows of it (the
// window's x range back from its newest point, with two buckets to spare), the
// window's points there and before go instead: what the chart shows is the same, and
// no points move for it.
class ActiveScalar : public QObject, public SimulinkDataTypes::SignalSink
{
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)
    Q_PROPERTY(uint16_t ODR READ odr CONSTANT)
    Q_PROPERTY(bool refused READ refused NOTIFY refusedChanged)

public:
    // A late sample lies thousands of samples back in the ring, and each newer one
    // moves up to make room for it: the late samples wait, in time order, until a
    // batch came or the ring is read, and then take their places together, so that the
    // newer samples move once for the whole batch. A batch is a sixteenth of the ring,
    // so that the samples moved for each late one stay few however late it is; at
    // least 256 and at most 4,096 samples (4 to 64 KiB).
    static constexpr size_t LateBatchShare = 16;
    static constexpr size_t LateBatchLeast = 256;
    static constexpr size_t LateBatchMost = 4096;

    struct RawBufferData
    {
        uint64_t time = 0; // nanoseconds
        double value = 0;
    };

    ActiveScalar(QObject *parent, uint16_t elementOffset, uint16_t odr, int numberOfBuckets,
                 const QList<double> &xRanges);
    ~ActiveScalar() override;

    bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    uint16_t odr() const { return m_odr; }

    uint16_t elementOffset() const override { return m_elementOffset; }
    void addSample(uint64_t timestamp, double value) override { addData({timestamp, value}); }
    void streamRefused() override;
    // The board's clock started again: the samples of the clock before go, and the
    // windows start again with the new clock's.
    void clockRestarted() override;
    // Whether the board refused to stream the element: the slot gets no samples.
    bool refused() const { return m_refused; }

    int windowCount() const { return int(m_windows.size()); }
    double bucketWidth(int window) const { return m_windows[size_t(window)].bucketWidth; }
    const QList<QPointF> &points(int window) const { return m_windows[size_t(window)].points; }
    double windowMinimum(int window) const;
    double windowMaximum(int window) const;

    // The time of the newest accepted sample in seconds, 0 before any.
    double lastTime() const { return double(m_lastTimeNs) / 1e9; }
    // The value of the oldest kept sample not before time (seconds). NaN where no kept
    // sample gives it, so that no value is shown where the signal has none: past the
    // newest sample, before the oldest kept one, and before a sample that follows a
    // break of the chart's line (at the sample's own time it has its value).
    double valueAtTime(double time) const;
    // The value of the newest sample, NaN before any.
    double newestValue() const;
    // The kept raw samples as chart points (seconds, value), oldest first.
    QList<QPointF> rawPoints() const;
    // Counts the changes of a window's points, so that a chart redraws only what changed.
    uint64_t windowVersion(int window) const { return m_windows[size_t(window)].version; }
    // How many raw samples are kept, and the most that are.
    qsizetype rawSampleCount() const
    {
        settleLateSamples();
        return qsizetype(m_rawCount);
    }
    size_t rawCapacity() const { return m_rawCapacity; }

signals:
    void enabledChanged();
    void minMaxChanged();
    void refusedChanged();

public slots:
    void updatePointBuffers(ActiveScalar::RawBufferData incoming_point);
    void addData(ActiveScalar::RawBufferData data);
    void swapMinMax(int window_size_index);
    void swapMinMax() { swapMinMax(0); }
    // The buffers own no timer: the chart's frame update decides when it reads them.
    void updateTimerInterval(int msec) { Q_UNUSED(msec) }

private:
    struct Window
    {
        double xRange = 0;
        double bucketWidth = 0;
        double bucketStart = 0;
        double currentMin;
        double currentMax;
        double previousMin;
        double previousMax;
        QList<QPointF> points;
        // The times of the points that break the line, in order: a late point finds
        // where the buckets' pairs start from them, without reading the points after it.
        std::vector<double> breaks;
        uint32_t mark = 0;
        uint64_t version = 0;
        qsizetype lateHint = 0;   // where the last late point went
        size_t lateBreakHint = 0; // and among the breaks
    };

    // breakAt: where samples are missing before this one (seconds), or NaN.
    void updateWindow(int index, double t, double v, double breakAt);
    void addLateData(RawBufferData data);
    // The late samples waiting take their places in the ring, in one pass.
    void settleLateSamples() const;
    // Moves count kept samples from logical place first up by `by` places.
    void moveUp(size_t first, size_t count, size_t by) const;
    // A late sample's point between the samples before and after it (seconds); the
    // breaks: where samples are still missing before and after it, or NaN.
    void placeLatePoint(int index, QPointF point, double before, double after, double breakBefore, double breakAfter);
    // Where the chart can no longer show a window's points before limit (seconds), a
    // late sample's there included, they go; false where it still can.
    static bool dropHiddenPointsBefore(Window &w, double limit);
    void takeExtremes(Window &w, double value);
    // The break of the last gap before time `before` that starts in the slot (a bucket's
    // width from time 0), or NaN where there is none or the ring no longer holds it.
    double lastGapInSlot(double width, double slot, double before) const;
    // The line breaks at `at` in the middle of what was one stretch: the buckets around
    // it are made again from the raw samples. False where the ring no longer holds them.
    bool breakStretchAt(Window &w, double at);
    // Visits the raw samples, kept and waiting, whose times (seconds) lie strictly
    // between low and high, oldest first; false where the ring no longer reaches back to low.
    template<typename Visit>
    bool forSamplesBetween(double low, double high, Visit visit) const;
    // Replaces count points from `from` with the given ones, the breaks' times and the
    // trimming mark alike; the points replaced are written over, so that only the
    // points on the shorter side move, and only for the difference.
    static void replacePoints(Window &w, qsizetype from, qsizetype count, const QPointF *added, qsizetype addedCount);
    // A bucket has at most one break: the newest gives way to a newer one in its bucket.
    static void dropNewestBreak(Window &w);
    // Joins the pairs at first and first + 2 into one where a bucket's width holds both.
    static bool joinPairs(Window &w, qsizetype first);
    size_t physicalIndex(size_t logicalIndex) const
    {
        const size_t physical = m_rawHead + logicalIndex;
        return physical >= m_rawCapacity ? physical - m_rawCapacity : physical;
    }
    const RawBufferData &rawAt(size_t logicalIndex) const { return m_raw[physicalIndex(logicalIndex)]; }

    std::vector<Window> m_windows;
    // The late samples settle into the ring whenever it is read, so that a reader
    // sees one ring in time order: reading moves samples, it never changes which.
    mutable std::vector<RawBufferData> m_raw;
    // Beside each raw sample: whether the chart's line breaks before it (the first
    // sample, or samples missing before it). A bit a sample, beside the budget's 16 bytes.
    mutable std::vector<bool> m_rawAfterBreak;
    mutable std::vector<RawBufferData> m_late; // at most m_lateBatch, reserved whole
    size_t m_rawCapacity = 1;
    size_t m_lateBatch = LateBatchLeast;
    mutable size_t m_rawHead = 0; // the oldest sample once the ring is full
    mutable size_t m_rawCount = 0;
    uint64_t m_lastTimeNs = 0;
    uint64_t m_gridStepNs = 0; // 0 until two samples came
    size_t m_lateHint = 0;     // where the last late sample went among the kept ones
    uint16_t m_elementOffset = 0;
    uint16_t m_odr = 0;
    bool m_enabled = false;
    bool m_refused = false;
};

Q_DECLARE_METATYPE(ActiveScalar::RawBufferData)
