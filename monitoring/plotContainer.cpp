#include "plotContainer.h"

#include "ActiveScalar.h"
#include "AxisSetting.h"
#include "ColumnDecimation.h"
#include "ErrorHandler.h"
#include "ExternalMonitor_signalViewBuffer.h"
#include "NumberLocale.h"
#include "SeriesLineItem.h"
#include "SimulinkSignal.h"
#include "ShownText.h"

#include <QAbstractAxis>
#include <QDateTime>
#include <QDebug>
#include <QXYSeries>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <utility>

plotContainer::plotContainer(QObject *parent)
    : QObject(parent)
{
}

plotContainer::~plotContainer()
{
    for (Slot &slot : m_slots)
        emptySlot(slot);
}

void plotContainer::setXRangeIndex(uint index)
{
    // The x ranges are the only ones the windows were made for.
    if (index == m_xRangeIndex || index >= uint(m_xRanges.size()))
        return;
    m_xRangeIndex = index;
    emit xRangeIndexChanged();
}

void plotContainer::setYMin(double value)
{
    if (m_yAxis) {
        QString note;
        if (!std::isfinite(value))
            note = tr("The lower limit must be a finite number.");
        else if (!(value < m_yMax))
            note = tr("The lower limit must lie below the upper limit, %1.").arg(formatDouble(m_yMax));
        else
            note = tooWideToDraw(value, m_yMax);
        if (note.isEmpty()) {
            m_yMin = value;
            showYRange(m_yMin, m_yMax);
        }
        setLimitNote(note);
    }
    // Also when refused, so that the screen shows the value that holds.
    emit yMinChanged();
}

void plotContainer::setYMax(double value)
{
    if (m_yAxis) {
        QString note;
        if (!std::isfinite(value))
            note = tr("The upper limit must be a finite number.");
        else if (!(value > m_yMin))
            note = tr("The upper limit must lie above the lower limit, %1.").arg(formatDouble(m_yMin));
        else
            note = tooWideToDraw(m_yMin, value);
        if (note.isEmpty()) {
            m_yMax = value;
            showYRange(m_yMin, m_yMax);
        }
        setLimitNote(note);
    }
    emit yMaxChanged();
}

QString plotContainer::formatDouble(double value) const
{
    return NumberLocale::shortest(value);
}

QString plotContainer::tooWideToDraw(double low, double high) const
{
    if (std::isfinite(high - low))
        return {};
    return tr("The range from %1 to %2 is too wide to draw.").arg(formatDouble(low), formatDouble(high));
}

void plotContainer::setLimitNote(const QString &note)
{
    if (note == m_limitNote)
        return;
    m_limitNote = note;
    emit limitNoteChanged();
}

void plotContainer::setAutoRange(bool on)
{
    if (on == m_autoRange)
        return;
    m_autoRange = on;
    // What was said of the user's limits is past once the chart sets its own.
    if (on)
        setLimitNote({});
    emit autoRangeChanged();
}

void plotContainer::setDynamicTick(bool on)
{
    if (on == m_dynamicTick)
        return;
    m_dynamicTick = on;
    emit dynamicTickChanged();
}

void plotContainer::setPause(bool on)
{
    if (on == m_pause)
        return;
    m_pause = on;
    emit pauseChanged();
}

void plotContainer::setDynamicXrange(bool on)
{
    if (on == m_dynamicXrange)
        return;
    m_dynamicXrange = on;
    emit dynamicXrangeChanged();
}

void plotContainer::setRequestedODR(uint odr)
{
    if (odr == m_requestedODR)
        return;
    m_requestedODR = odr;
    emit requestedODRChanged();
}

void plotContainer::setNumberOfBuckets(int buckets)
{
    // A chart not laid out yet reports a width of 0: a window needs one bucket at least.
    const auto stored = uint16_t(std::clamp(buckets, 1, int(std::numeric_limits<uint16_t>::max())));
    if (stored == m_numberOfBuckets)
        return;
    m_numberOfBuckets = stored;
    emit numberOfBucketsChanged();
}

void plotContainer::addSignal(SimulinkDataTypes::SimulinkSignal *signal, QPoint elementIndex, int slotNumber)
{
    if (!signal || !validSlot(slotNumber) || signal->odr() == 0)
        return;
    // An element the signal lacks would wrap to another one, or be asked of the board.
    if (!signal->hasElement(elementIndex)) {
        qWarning().noquote() << QStringLiteral("Not plotting element (%1, %2) of %3: it has %4 × %5")
                                    .arg(elementIndex.x())
                                    .arg(elementIndex.y())
                                    .arg(signal->path())
                                    .arg(signal->rows())
                                    .arg(signal->columns());
        return;
    }
    Slot &slot = m_slots[size_t(slotNumber)];
    const QList<bool> refusedBefore = refusedSlots();
    // What the slot showed goes whether or not the chart has its series yet, so that
    // no buffer stays subscribed behind the new one.
    emptySlot(slot);
    slot.elementOffset = signal->elementOffset({elementIndex.x(), elementIndex.y()});
    try {
        slot.scalar = new ActiveScalar(this, slot.elementOffset, signal->odr(), m_numberOfBuckets, m_xRanges);
    } catch (const std::bad_alloc &) {
        refuseForMemory(signal);
        if (refusedSlots() != refusedBefore)
            emit refusedSlotsChanged();
        return;
    }
    connect(slot.scalar, &ActiveScalar::refusedChanged, this, &plotContainer::refusedSlotsChanged);
    slot.viewBuffer = new ExternalMonitor_signalViewBuffer(slot.scalar, signal->odr(), this);
    slot.viewBuffer->setScalar(slot.scalar);
    slot.handle = signal->subscribe(slot.elementOffset, signal->odr(), slot.scalar);
    slot.signal = signal;
    if (refusedSlots() != refusedBefore)
        emit refusedSlotsChanged();
}

// The system could not give a slot the memory for its samples (an address space that
// is spent): that signal is not plotted, and the user is told; the rest goes on.
void plotContainer::refuseForMemory(const SimulinkDataTypes::SimulinkSignal *signal)
{
    qWarning().noquote()
        << QStringLiteral("Not plotting %1: the system has no memory for its samples").arg(signal->path());
    ErrorHandler::instance()->addMessage(
        halvora::ErrorLevel::Warning, AbstractNotification::HalvoraLab, tr("Signal not plotted"),
        tr("The system has no memory left for the samples of %1, so it is not plotted. Plotting fewer signals or "
           "closing other programs leaves room for it.")
            .arg(ShownText::name(signal->path())),
        QStringLiteral("Plot"), QDateTime::currentDateTimeUtc());
}

void plotContainer::removeSignal(SimulinkDataTypes::SimulinkSignal *, int slotNumber)
{
    if (!validSlot(slotNumber))
        return;
    const QList<bool> refusedBefore = refusedSlots();
    emptySlot(m_slots[size_t(slotNumber)]);
    if (refusedSlots() != refusedBefore)
        emit refusedSlotsChanged();
}

QList<bool> plotContainer::refusedSlots() const
{
    QList<bool> refused;
    for (const Slot &slot : m_slots)
        refused << (slot.scalar && slot.scalar->refused());
    return refused;
}

void plotContainer::emptySlot(Slot &slot)
{
    // Unsubscribed before the buffer goes, so that nothing is handed to a freed buffer.
    if (slot.signal)
        slot.signal->unsubscribe(slot.handle);
    slot.signal.clear();
    slot.handle = -1;
    delete std::exchange(slot.viewBuffer, nullptr);
    delete std::exchange(slot.scalar, nullptr);
    slot.shownWindow = -1;
    slot.shown.clear();
    showPoints(size_t(&slot - m_slots.data()), slot.shown);
}

void plotContainer::showPoints(size_t slotNumber, const QList<QPointF> &points)
{
    Slot &slot = m_slots[slotNumber];
    if (m_lines)
        m_lines->setPoints(int(slotNumber), points);
    else if (slot.series)
        slot.series->replace(points);
}

void plotContainer::setGuiPointers(QObject *window, QAbstractAxis *Yaxis, QAbstractAxis *Xaxis)
{
    m_window = window;
    m_yAxis = Yaxis;
    m_xAxis = Xaxis;
    // New axes are told everything anew.
    m_xRangeShown = false;
    showYRange(m_yMin, m_yMax);
    connect(this, &plotContainer::autoRangeChanged, this, &plotContainer::setMinMax, Qt::UniqueConnection);
    connect(this, &plotContainer::xRangeIndexChanged, this, &plotContainer::setXrange, Qt::UniqueConnection);
}

void plotContainer::setSeries(QXYSeries *series1, QXYSeries *series2, QXYSeries *series3, QXYSeries *series4)
{
    const std::array<QXYSeries *, SlotCount> series{series1, series2, series3, series4};
    for (size_t i = 0; i < m_slots.size(); ++i) {
        m_slots[i].series = series[i];
        m_slots[i].shownWindow = -1;
    }
}

void plotContainer::setLines(SeriesLineItem *lines)
{
    if (lines == m_lines)
        return;
    // What drew the points before is emptied, and the next frame update hands every
    // slot's points to what draws them now.
    for (size_t i = 0; i < m_slots.size(); ++i) {
        showPoints(i, {});
        m_slots[i].shownWindow = -1;
    }
    m_lines = lines;
}

void plotContainer::qSGUpdate()
{
    if (m_pause && m_shown)
        return;
    if (m_autoRange && m_yAxis) {
        setMinMaxAuto();
        showAutomaticRange();
    }
    const int window = int(m_xRangeIndex);
    const auto [from, to] = visibleXRange();
    const int columns = m_numberOfBuckets;
    bool changed = false;
    for (size_t i = 0; i < m_slots.size(); ++i) {
        Slot &slot = m_slots[i];
        if (!slot.scalar || !slot.signal || (!slot.series && !m_lines))
            continue;
        const uint64_t version = slot.scalar->windowVersion(window);
        if (slot.shownWindow == window && slot.shownVersion == version && slot.shownFrom == from && slot.shownTo == to
            && slot.shownColumns == columns)
            continue;
        decimateToColumns(slot.scalar->points(window), from, to, columns, slot.shown);
        showPoints(i, slot.shown);
        slot.shownWindow = window;
        slot.shownVersion = version;
        slot.shownFrom = from;
        slot.shownTo = to;
        slot.shownColumns = columns;
        changed = true;
    }
    setXrange();
    if (changed)
        emit seriesChanged();
}

void plotContainer::showAutomaticRange()
{
    // Nothing found yet (paused since the chart came).
    if (!(m_autoMin < m_autoMax))
        return;
    const bool lowChanged = m_autoMin != m_yMin;
    const bool highChanged = m_autoMax != m_yMax;
    // Both ends and the ticks at once: one after the other would pass through a range
    // that is neither the old nor the new one.
    if (!showYRange(m_autoMin, m_autoMax) || (!lowChanged && !highChanged))
        return;
    m_yMin = m_autoMin;
    m_yMax = m_autoMax;
    if (lowChanged)
        emit yMinChanged();
    if (highChanged)
        emit yMaxChanged();
}

void plotContainer::setMinMax()
{
    if (!m_yAxis || !m_xAxis)
        return;
    // Auto Range turned on shows its range at once, not from the next frame on, and
    // turned off shows the user's limits with their own ticks.
    if (m_autoRange) {
        setMinMaxAuto();
        showAutomaticRange();
    }
    if (!m_autoRange || m_pause)
        showYRange(m_yMin, m_yMax);
}

void plotContainer::setMinMaxAuto()
{
    if (!m_yAxis || !m_xAxis || !m_autoRange || m_pause)
        return;
    constexpr double Infinity = std::numeric_limits<double>::infinity();
    double low = Infinity;
    double high = -Infinity;
    const int window = int(m_xRangeIndex);
    for (const Slot &slot : m_slots) {
        if (!slot.scalar || !slot.signal)
            continue;
        low = std::min(low, slot.scalar->windowMinimum(window));
        high = std::max(high, slot.scalar->windowMaximum(window));
    }
    if (std::isinf(low))
        low = 0;
    if (std::isinf(high))
        high = 0;
    // Halves first: the span of values near the largest doubles is no double.
    const double halfSpan = std::abs(high / 2 - low / 2);
    // Values so large that the margin would be lost on them get one of their own
    // size, or the range would have no width.
    const double magnitude = std::max(std::abs(low), std::abs(high));
    const double margin = std::max(halfSpan == 0 ? double(m_fallbackMargin) : 0.4 * halfSpan, magnitude * 1e-11);
    // Kept within half the largest double each way, so that the range's width is one.
    constexpr double Largest = std::numeric_limits<double>::max() / 2;
    low = std::max(low - margin, -Largest);
    high = std::min(high + margin, Largest);
    // Five ticks: the one that comes within half a step of 0 is moved onto it.
    const double step = (high - low) * 0.25;
    double anchor = low;
    for (int i = 0; i <= 4; ++i) {
        const double tick = low + i * step;
        if (std::abs(tick) < step * 0.5) {
            low -= tick;
            high -= tick;
            anchor = 0;
            break;
        }
    }
    m_autoMin = low;
    m_autoMax = high;
    m_autoStep = step;
    m_autoAnchor = anchor;
}

// The automatic range's ticks are counted from their anchor, so that the tick on 0
// reads 0: an axis that divides its range itself puts it a rounding error away
// ("1.776e-15"). Any other range (the user's limits) gets evenly divided ticks.
bool plotContainer::showYRange(double low, double high)
{
    const bool automatic = m_autoRange && low == m_autoMin && high == m_autoMax && m_autoStep > 0;
    AxisSetting::Ticks ticks;
    if (automatic)
        ticks = {true, m_autoAnchor, m_autoStep};
    return AxisSetting::apply(m_yAxis, low, high, ticks);
}

std::pair<double, double> plotContainer::visibleXRange() const
{
    double latest = 0;
    for (const Slot &slot : m_slots)
        if (slot.scalar)
            latest = std::max(latest, slot.scalar->lastTime());
    const double range = m_xRanges.value(qsizetype(m_xRangeIndex), m_xRanges.last());
    if (m_dynamicXrange) {
        const double start = std::floor(latest / range) * range;
        return {start, start + range};
    }
    return {latest - range, latest};
}

void plotContainer::setXrange()
{
    if (!m_xAxis || !m_shown)
        return;
    const std::pair<double, double> range = visibleXRange();
    if (m_xRangeShown && range == m_shownXRange)
        return;
    // Ticks every tenth of the x range, from 0.
    const double step = (range.second - range.first) / 10;
    if (!AxisSetting::apply(m_xAxis, range.first, range.second, {true, 0, step}))
        return;
    m_shownXRange = range;
    m_xRangeShown = true;
}

double plotContainer::getLatestValue(int index) const
{
    const ActiveScalar *scalar = scalarAt(index);
    return scalar ? scalar->newestValue() : std::numeric_limits<double>::quiet_NaN();
}

double plotContainer::getValueAtTime(int index, double time) const
{
    const ActiveScalar *scalar = scalarAt(index);
    return scalar ? scalar->valueAtTime(time) : std::numeric_limits<double>::quiet_NaN();
}

SimulinkDataTypes::SimulinkSignal *plotContainer::signalAt(int slotNumber) const
{
    return validSlot(slotNumber) ? m_slots[size_t(slotNumber)].signal.data() : nullptr;
}

ActiveScalar *plotContainer::scalarAt(int slotNumber) const
{
    return validSlot(slotNumber) ? m_slots[size_t(slotNumber)].scalar : nullptr;
}

ExternalMonitor_signalViewBuffer *plotContainer::viewBufferAt(int slotNumber) const
{
    return validSlot(slotNumber) ? m_slots[size_t(slotNumber)].viewBuffer : nullptr;
}

qsizetype plotContainer::sampleCount(int slotNumber) const
{
    const ActiveScalar *scalar = scalarAt(slotNumber);
    return scalar ? scalar->rawSampleCount() : 0;
}
