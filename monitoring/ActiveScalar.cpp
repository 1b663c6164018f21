#include "ActiveScalar.h"

#include "RawSampleBudget.h"

#include <QLoggingCategory>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <utility>

Q_LOGGING_CATEGORY(lcActiveScalar, "Monitoring.ActiveScalar")

static_assert(sizeof(ActiveScalar::RawBufferData) == RawSampleBudget::SampleBytes);

namespace {

constexpr double Infinity = std::numeric_limits<double>::infinity();

// The samples of the longest x range at the signal's rate, as far as the budget grants them.
size_t rawCapacityFor(uint16_t odr, const QList<double> &xRanges)
{
    double longest = 0;
    for (double range : xRanges)
        if (std::isfinite(range))
            longest = std::max(longest, range);
    // Bounded before the conversion; the budget grants far fewer anyway.
    const double wanted = std::clamp(std::ceil(longest * double(odr)) + 1, 1.0, 1e15);
    const size_t granted = RawSampleBudget::claim(size_t(wanted));
    if (granted < RawSampleBudget::SlotSamples && double(granted) < wanted)
        qCWarning(lcActiveScalar).noquote()
            << QStringLiteral("The raw sample budget is spent: a signal at %1 Hz keeps its last %2 samples only")
                   .arg(odr)
                   .arg(granted);
    return granted;
}

// Moves count elements of a ring, the last at physical place last, one place up (the
// place after the end being its first), in a block move for each stretch that does not
// wrap: a late sample moves the newer ones at the speed of memory.
template<typename Ring>
void shiftUp(Ring &ring, size_t last, size_t count)
{
    const size_t capacity = ring.size();
    size_t top = last;
    while (count > 0) {
        if (top + 1 == capacity) {
            ring[0] = ring[top];
            --count;
            top = capacity - 2;
            continue;
        }
        const size_t length = std::min(count, top + 1);
        std::move_backward(ring.begin() + qsizetype(top + 1 - length), ring.begin() + qsizetype(top + 1),
                           ring.begin() + qsizetype(top + 2));
        count -= length;
        top = top + 1 == length ? capacity - 1 : top - length;
    }
}

} // namespace

ActiveScalar::ActiveScalar(QObject *parent, uint16_t elementOffset, uint16_t odr, int numberOfBuckets,
                           const QList<double> &xRanges)
    : QObject(parent)
    , m_rawCapacity(rawCapacityFor(odr, xRanges))
    , m_elementOffset(elementOffset)
    , m_odr(odr)
{
    // A chart not laid out yet reports no width; one bucket still plots something.
    const int buckets = std::max(numberOfBuckets, 1);
    m_windows.reserve(size_t(xRanges.size()));
    for (double range : xRanges) {
        Window window;
        window.xRange = range;
        window.bucketWidth = range / buckets;
        window.currentMin = window.previousMin = Infinity;
        window.currentMax = window.previousMax = -Infinity;
        window.points.reserve(4 * buckets + 4);
        m_windows.push_back(std::move(window));
    }
    // Reserved whole, so that taking a sample never allocates; the pages are used
    // only as samples fill them. What the system cannot give goes back to the budget.
    try {
        m_raw.reserve(m_rawCapacity);
        m_rawAfterBreak.reserve(m_rawCapacity);
    } catch (const std::bad_alloc &) {
        RawSampleBudget::release(m_rawCapacity);
        throw;
    }
}

ActiveScalar::~ActiveScalar()
{
    RawSampleBudget::release(m_rawCapacity);
}

void ActiveScalar::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    emit enabledChanged();
}

void ActiveScalar::addData(RawBufferData data)
{
    // Kept in nanoseconds so that no time is lost at epoch-scale times.
    if (data.time <= m_lastTimeNs) {
        if (data.time < m_lastTimeNs && m_rawCount > 0)
            addLateData(data);
        return;
    }
    double breakAt = std::numeric_limits<double>::quiet_NaN();
    if (m_lastTimeNs != 0) {
        const uint64_t step = data.time - m_lastTimeNs;
        if (m_gridStepNs == 0 || step < m_gridStepNs)
            m_gridStepNs = step;
        else if (step >= m_gridStepNs + m_gridStepNs / 2)
            breakAt = double(m_lastTimeNs + m_gridStepNs) / 1e9; // the first missing sample's time
    }
    // The read-out shows values only where the chart draws a line.
    const bool afterBreak = m_lastTimeNs == 0 || !std::isnan(breakAt);
    if (m_rawCount < m_rawCapacity) {
        m_raw.push_back(data);
        m_rawAfterBreak.push_back(afterBreak);
        ++m_rawCount;
    } else {
        m_raw[m_rawHead] = data;
        m_rawAfterBreak[m_rawHead] = afterBreak;
        m_rawHead = (m_rawHead + 1) % m_rawCapacity;
    }
    m_lastTimeNs = data.time;
    const double t = double(data.time) / 1e9;
    for (int i = 0; i < int(m_windows.size()); ++i)
        updateWindow(i, t, data.value, breakAt);
}

void ActiveScalar::addLateData(RawBufferData data)
{
    // The first kept sample not before it; the newest is after it.
    size_t at = 0;
    size_t high = m_rawCount;
    while (at < high) {
        const size_t middle = at + (high - at) / 2;
        if (rawAt(middle).time < data.time)
            at = middle + 1;
        else
            high = middle;
    }
    if (at == 0 || rawAt(at).time == data.time)
        return;
    const uint64_t before = rawAt(at - 1).time;
    const uint64_t after = rawAt(at).time;
    m_gridStepNs = std::min({m_gridStepNs, data.time - before, after - data.time});
    const uint64_t gap = m_gridStepNs + m_gridStepNs / 2;
    const bool gapBefore = data.time - before >= gap;
    const bool gapAfter = after - data.time >= gap;

    // The newer samples move up by one; a full ring gives up its oldest for it.
    const bool full = m_rawCount == m_rawCapacity;
    if (!full) {
        m_raw.push_back({});
        m_rawAfterBreak.push_back(false);
        ++m_rawCount;
    }
    const size_t newest = full ? m_rawCount - 1 : m_rawCount - 2;
    shiftUp(m_raw, physicalIndex(newest), newest - at + 1);
    shiftUp(m_rawAfterBreak, physicalIndex(newest), newest - at + 1);
    m_raw[physicalIndex(at)] = data;
    if (full) {
        m_rawHead = (m_rawHead + 1) % m_rawCapacity;
        --at;
    }
    m_rawAfterBreak[physicalIndex(at)] = gapBefore;
    m_rawAfterBreak[physicalIndex(at + 1)] = gapAfter;

    constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
    const QPointF point(double(data.time) / 1e9, data.value);
    for (int i = 0; i < int(m_windows.size()); ++i)
        placeLatePoint(i, point, double(before) / 1e9, double(after) / 1e9,
                       gapBefore ? double(before + m_gridStepNs) / 1e9 : NaN,
                       gapAfter ? double(data.time + m_gridStepNs) / 1e9 : NaN);
}

void ActiveScalar::placeLatePoint(int index, QPointF point, double before, double after, double breakBefore,
                                  double breakAfter)
{
    Window &w = m_windows[size_t(index)];
    QList<QPointF> &points = w.points;
    // Its place has left the window already.
    if (points.isEmpty() || point.x() < points.first().x())
        return;
    ++w.version;
    const auto insertAt = [&](qsizetype i, QPointF p) {
        points.insert(i, p);
        if (i < qsizetype(w.mark))
            ++w.mark;
    };
    // Between the samples on either side no point but the break of their gap can be.
    qsizetype place = points.size();
    while (place > 0 && points[place - 1].x() > before)
        --place;
    while (place < points.size() && points[place].x() < after) {
        points.remove(place);
        if (place < qsizetype(w.mark))
            --w.mark;
    }
    // The points are buckets' pairs (lowest and highest in time order) and single
    // breaks, the newest a pair: counted from the newest, they tell where a pair starts.
    qsizetype unit = points.size();
    while (unit > place)
        unit -= std::isnan(points[unit - 1].y()) ? 1 : 2;
    // A pair's two extremes and the late point: the lowest and highest, in time order.
    const auto mergeInto = [&](qsizetype first) {
        QPointF low = points[first].y() <= points[first + 1].y() ? points[first] : points[first + 1];
        QPointF high = points[first].y() <= points[first + 1].y() ? points[first + 1] : points[first];
        if (point.y() < low.y())
            low = point;
        if (point.y() > high.y())
            high = point;
        points[first] = low.x() <= high.x() ? low : high;
        points[first + 1] = low.x() <= high.x() ? high : low;
    };
    // The newest point stays a pair's, which new samples join.
    if (place == points.size())
        breakAfter = std::numeric_limits<double>::quiet_NaN();
    const auto isPair = [&](qsizetype first) {
        return first >= 0 && first + 1 < points.size() && !std::isnan(points[first].y())
               && !std::isnan(points[first + 1].y());
    };
    if (unit < place) {
        // Inside a bucket with no break on either side.
        if (isPair(unit))
            mergeInto(unit);
    } else if (std::isnan(breakBefore) && isPair(place - 2)
               && point.x() - (place == points.size() ? w.bucketStart : points[place - 2].x()) <= w.bucketWidth) {
        mergeInto(place - 2);
        if (!std::isnan(breakAfter))
            insertAt(place, QPointF(breakAfter, std::numeric_limits<double>::quiet_NaN()));
    } else if (std::isnan(breakAfter) && isPair(place) && points[place + 1].x() - point.x() <= w.bucketWidth) {
        mergeInto(place);
        if (place + 2 == points.size())
            w.bucketStart = std::min(w.bucketStart, point.x());
        if (!std::isnan(breakBefore))
            insertAt(place, QPointF(breakBefore, std::numeric_limits<double>::quiet_NaN()));
    } else {
        // A bucket of its own, with the breaks it still needs.
        qsizetype at = place;
        if (!std::isnan(breakBefore))
            insertAt(at++, QPointF(breakBefore, std::numeric_limits<double>::quiet_NaN()));
        insertAt(at++, point);
        insertAt(at++, point);
        if (!std::isnan(breakAfter))
            insertAt(at++, QPointF(breakAfter, std::numeric_limits<double>::quiet_NaN()));
        // Past the newest pair it is the bucket new samples join.
        if (at == points.size())
            w.bucketStart = point.x();
    }
    if (std::isfinite(point.y())) {
        if (point.y() < w.currentMin) {
            w.currentMin = point.y();
            emit minMaxChanged();
        }
        if (point.y() > w.currentMax) {
            w.currentMax = point.y();
            emit minMaxChanged();
        }
    }
}

void ActiveScalar::streamRefused()
{
    if (m_refused)
        return;
    m_refused = true;
    emit refusedChanged();
}

void ActiveScalar::updatePointBuffers(RawBufferData incoming_point)
{
    const double t = double(incoming_point.time) / 1e9;
    for (int i = 0; i < int(m_windows.size()); ++i)
        updateWindow(i, t, incoming_point.value, std::numeric_limits<double>::quiet_NaN());
}

void ActiveScalar::updateWindow(int index, double t, double v, double breakAt)
{
    Window &w = m_windows[size_t(index)];
    QList<QPointF> &points = w.points;
    ++w.version;

    if (!std::isnan(breakAt) && !points.isEmpty()) {
        // The break stands alone, and the sample after it starts a bucket of its own:
        // in a bucket the break would be taken for an extreme or dropped.
        points.append(QPointF(breakAt, std::numeric_limits<double>::quiet_NaN()));
        points.append(QPointF(t, v));
        points.append(QPointF(t, v));
        w.bucketStart = t;
    } else if (points.isEmpty() || t - w.bucketStart > w.bucketWidth) {
        points.append(QPointF(t, v));
        points.append(QPointF(t, v));
        w.bucketStart = t;
    } else {
        // The last two points are the bucket's extremes, in time order. A NaN fails
        // every comparison and leaves them as they are.
        const qsizetype last = points.size() - 1;
        const qsizetype lowIndex = points[last - 1].y() <= points[last].y() ? last - 1 : last;
        const qsizetype highIndex = points[last].y() >= points[last - 1].y() ? last : last - 1;
        if (v <= points[lowIndex].y()) {
            points[lowIndex] = QPointF(t, v);
            if (lowIndex != last)
                points.swapItemsAt(last - 1, last);
        }
        if (v >= points[highIndex].y()) {
            points[highIndex] = QPointF(t, v);
            if (highIndex != last)
                points.swapItemsAt(last - 1, last);
        }
    }

    if (std::isfinite(v)) {
        if (v < w.currentMin) {
            w.currentMin = v;
            emit minMaxChanged();
        }
        if (v > w.currentMax) {
            w.currentMax = v;
            emit minMaxChanged();
        }
    }

    if (w.mark == 0 && points.last().x() - points.first().x() >= w.xRange) {
        w.mark = uint32_t(points.size());
        swapMinMax(index);
    }
    const double reference = qsizetype(w.mark) < points.size() ? points[w.mark].x() : points.last().x();
    if (points.last().x() - reference >= w.xRange) {
        points.remove(0, w.mark);
        w.mark = uint32_t(points.size());
        swapMinMax(index);
    }
}

void ActiveScalar::swapMinMax(int window_size_index)
{
    if (window_size_index < 0 || window_size_index >= int(m_windows.size()))
        return;
    Window &w = m_windows[size_t(window_size_index)];
    w.previousMax = std::exchange(w.currentMax, -Infinity);
    w.previousMin = std::exchange(w.currentMin, Infinity);
    emit minMaxChanged();
}

double ActiveScalar::windowMaximum(int window) const
{
    const Window &w = m_windows[size_t(window)];
    if (std::isinf(w.currentMax))
        return std::isfinite(w.previousMax) ? w.previousMax : 0;
    return std::max(w.currentMax, w.previousMax);
}

double ActiveScalar::windowMinimum(int window) const
{
    const Window &w = m_windows[size_t(window)];
    if (std::isinf(w.currentMin))
        return std::isfinite(w.previousMin) ? w.previousMin : 0;
    return std::min(w.currentMin, w.previousMin);
}

size_t ActiveScalar::physicalIndex(size_t logicalIndex) const
{
    size_t physical = m_rawHead + logicalIndex;
    if (physical >= m_rawCapacity)
        physical -= m_rawCapacity;
    return physical;
}

double ActiveScalar::valueAtTime(double time) const
{
    // Compared in seconds as the chart places the samples, so that a cursor on a
    // sample's point is at that sample; the ring is ordered by time.
    const auto seconds = [this](size_t logicalIndex) { return double(rawAt(logicalIndex).time) / 1e9; };
    size_t low = 0;
    size_t high = m_rawCount;
    while (low < high) {
        const size_t middle = low + (high - low) / 2;
        if (seconds(middle) < time)
            low = middle + 1;
        else
            high = middle;
    }
    if (low == m_rawCount)
        return std::numeric_limits<double>::quiet_NaN();
    // Before the sample, the chart draws no line into it when it is the oldest kept one
    // (the samples before it are gone or never came) or samples are missing before it.
    const size_t physical = physicalIndex(low);
    if (seconds(low) > time && (low == 0 || m_rawAfterBreak[physical]))
        return std::numeric_limits<double>::quiet_NaN();
    return m_raw[physical].value;
}

double ActiveScalar::newestValue() const
{
    return m_rawCount == 0 ? std::numeric_limits<double>::quiet_NaN() : rawAt(m_rawCount - 1).value;
}

QList<QPointF> ActiveScalar::rawPoints() const
{
    QList<QPointF> points;
    points.reserve(qsizetype(m_rawCount));
    for (size_t i = 0; i < m_rawCount; ++i)
        points.append(QPointF(double(rawAt(i).time) / 1e9, rawAt(i).value));
    return points;
}
