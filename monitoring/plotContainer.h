#pragma once

#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointF>
#include <QPointer>

#include <array>
#include <utility>

class ActiveScalar;
class ExternalMonitor_signalViewBuffer;
class QAbstractAxis;
class QXYSeries;
class SeriesLineItem;

namespace SimulinkDataTypes {
class SimulinkSignal;
}

Q_MOC_INCLUDE("SimulinkSignal.h")
Q_MOC_INCLUDE(<QAbstractAxis>)
Q_MOC_INCLUDE(<QXYSeries>)
Q_MOC_INCLUDE("SeriesLineItem.h")

// One chart of the monitoring workspace: four slots, each showing one element of a
// signal through its live buffer, the x ranges the chart offers, the y range with its
// automatic mode, and the chart's series and axes, which the screen hands over once it
// has built them. The signals are not owned and are held guarded, so a slot whose
// signal went with its model reaches nothing.
class plotContainer : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(QList<double> xRanges READ getXRanges CONSTANT)
    Q_PROPERTY(uint xRangeIndex READ xRangeIndex WRITE setXRangeIndex NOTIFY xRangeIndexChanged)
    Q_PROPERTY(double yMin READ yMin WRITE setYMin NOTIFY yMinChanged)
    Q_PROPERTY(double yMax READ yMax WRITE setYMax NOTIFY yMaxChanged)
    Q_PROPERTY(bool autoRange READ autoRange WRITE setAutoRange NOTIFY autoRangeChanged)
    Q_PROPERTY(bool dynamicTick READ dynamicTick WRITE setDynamicTick NOTIFY dynamicTickChanged)
    Q_PROPERTY(bool pause READ pause WRITE setPause NOTIFY pauseChanged)
    Q_PROPERTY(bool dynamicXrange READ dynamicXrange WRITE setDynamicXrange NOTIFY dynamicXrangeChanged)
    Q_PROPERTY(uint requestedODR READ requestedODR WRITE setRequestedODR NOTIFY requestedODRChanged)
    Q_PROPERTY(int numberOfBuckets READ numberOfBuckets WRITE setNumberOfBuckets NOTIFY numberOfBucketsChanged)
    // Per slot: whether the board refused to stream the slot's element, so that the
    // legend and the read-out say that it is not streaming.
    Q_PROPERTY(QList<bool> refusedSlots READ refusedSlots NOTIFY refusedSlotsChanged)
    // Why the last limit written was not taken; empty once one is taken.
    Q_PROPERTY(QString limitNote READ limitNote NOTIFY limitNoteChanged)

public:
    static constexpr int SlotCount = 4;

    explicit plotContainer(QObject *parent = nullptr);
    ~plotContainer() override;

    QString name() const { return QStringLiteral("multiplot"); }
    uint xRangeIndex() const { return m_xRangeIndex; }
    void setXRangeIndex(uint index);
    double yMin() const { return m_yMin; }
    void setYMin(double value);
    double yMax() const { return m_yMax; }
    void setYMax(double value);
    bool autoRange() const { return m_autoRange; }
    void setAutoRange(bool on);
    bool dynamicTick() const { return m_dynamicTick; }
    void setDynamicTick(bool on);
    bool pause() const { return m_pause; }
    void setPause(bool on);
    bool dynamicXrange() const { return m_dynamicXrange; }
    void setDynamicXrange(bool on);
    uint requestedODR() const { return m_requestedODR; }
    void setRequestedODR(uint odr);
    int numberOfBuckets() const { return m_numberOfBuckets; }
    void setNumberOfBuckets(int buckets);
    QList<bool> refusedSlots() const;
    QString limitNote() const { return m_limitNote; }

    // Shows element elementIndex (row, column) of signal in slot slotNumber, in place
    // of what the slot showed. A signal without a rate, or an element the signal does
    // not have, cannot be plotted.
    Q_INVOKABLE void addSignal(SimulinkDataTypes::SimulinkSignal *signal, QPoint elementIndex, int slotNumber);
    Q_INVOKABLE void removeSignal(SimulinkDataTypes::SimulinkSignal *signal, int slotNumber);
    Q_INVOKABLE void setGuiPointers(QObject *window, QAbstractAxis *Yaxis, QAbstractAxis *Xaxis);
    Q_INVOKABLE void setSeries(QXYSeries *series1, QXYSeries *series2, QXYSeries *series3, QXYSeries *series4);
    // Where the window draws the lines in its scene, the slots' points go to lines
    // instead of the series, which then stay empty; null: back to the series.
    Q_INVOKABLE void setLines(SeriesLineItem *lines);
    Q_INVOKABLE void setVisible(bool visible) { m_shown = visible; }
    // The frame update: each slot's points of the chosen x range into its series, and
    // the axes. Only what changed is handed over, and a series gets at most two points
    // for each of the numberOfBuckets pixel columns of the chart (each column's lowest
    // and highest), so that a chart draws only when its data or its range changed and
    // its cost does not grow with the sample rate.
    Q_INVOKABLE void qSGUpdate();
    Q_INVOKABLE void updateGraph() { qSGUpdate(); }
    Q_INVOKABLE void minMaxUpdate() { setMinMaxAuto(); }
    // value in the user's number locale, with the fewest digits that read back as value
    // itself: a limit field shows the limit it holds, and leaves it as it is.
    Q_INVOKABLE QString formatDouble(double value) const;
    Q_INVOKABLE QList<double> getXRanges() const { return m_xRanges; }
    // The newest value of a slot, and its value at a time in seconds; NaN without one
    // (no signal, no sample yet, a time before the first sample, in a gap or past the
    // newest sample).
    Q_INVOKABLE double getLatestValue(int index) const;
    Q_INVOKABLE double getValueAtTime(int index, double time) const;

    SimulinkDataTypes::SimulinkSignal *signalAt(int slotNumber) const;
    ActiveScalar *scalarAt(int slotNumber) const;
    ExternalMonitor_signalViewBuffer *viewBufferAt(int slotNumber) const;
    qsizetype sampleCount(int slotNumber) const;
    // The y range the automatic mode found last.
    double automaticMinimum() const { return m_autoMin; }
    double automaticMaximum() const { return m_autoMax; }

signals:
    // A frame update handed new points to a series.
    void seriesChanged();
    void xRangeIndexChanged();
    void yMinChanged();
    void yMaxChanged();
    void autoRangeChanged();
    void dynamicTickChanged();
    void pauseChanged();
    void dynamicXrangeChanged();
    void requestedODRChanged();
    void numberOfBucketsChanged();
    void refusedSlotsChanged();
    void limitNoteChanged();

public slots:
    void setMinMax();
    void setMinMaxAuto();
    void setXrange();

private:
    struct Slot
    {
        QPointer<SimulinkDataTypes::SimulinkSignal> signal;
        uint16_t elementOffset = 0;
        QPointer<QXYSeries> series;
        ActiveScalar *scalar = nullptr;
        ExternalMonitor_signalViewBuffer *viewBuffer = nullptr;
        int handle = -1;
        // What the series shows: the window and its version when it was last handed
        // over, the x range and the number of columns, and its points.
        int shownWindow = -1;
        uint64_t shownVersion = 0;
        double shownFrom = 0;
        double shownTo = 0;
        int shownColumns = 0;
        QList<QPointF> shown;
    };

    bool validSlot(int index) const { return index >= 0 && index < SlotCount; }
    // Hands a slot's points to what draws them.
    void showPoints(size_t slotNumber, const QList<QPointF> &points);
    void refuseForMemory(const SimulinkDataTypes::SimulinkSignal *signal);
    void emptySlot(Slot &slot);
    // The y range onto the axis with its ticks: anchored for the automatic range,
    // evenly divided for any other. False when the range cannot be drawn.
    bool showYRange(double low, double high);
    QString tooWideToDraw(double low, double high) const;
    void setLimitNote(const QString &note);
    // The automatic range onto the y axis and into the limits.
    void showAutomaticRange();
    // The x range the chart shows: a page, or the newest stretch when it scrolls.
    std::pair<double, double> visibleXRange() const;

    std::array<Slot, SlotCount> m_slots;
    QPointer<SeriesLineItem> m_lines;
    QPointer<QAbstractAxis> m_yAxis;
    QPointer<QAbstractAxis> m_xAxis;
    QPointer<QObject> m_window;
    double m_yMin = -200;
    double m_yMax = 200;
    double m_autoMin = 0;
    double m_autoMax = 0;
    // The automatic range's tick step, and where its ticks are anchored (0 when a
    // tick lies on it).
    double m_autoStep = 0.5;
    double m_autoAnchor = 0;
    // What the axes were last given, so that an unchanged frame changes nothing.
    std::pair<double, double> m_shownXRange{0, 0};
    bool m_xRangeShown = false;
    QString m_limitNote;
    uint16_t m_fallbackMargin = 1;
    QList<double> m_xRanges{1, 10, 100, 1000};
    uint m_xRangeIndex = 1;
    bool m_autoRange = true;
    bool m_pause = false;
    bool m_dynamicTick = true;
    bool m_dynamicXrange = true;
    bool m_shown = false;
    uint m_requestedODR = 100;
    uint16_t m_numberOfBuckets = 4000;
};
