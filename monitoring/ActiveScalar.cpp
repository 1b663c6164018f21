#include "ActiveScalar.h"

#include "SearchFrom.h"
#include "RawSampleBudget.h"

#include <QLoggingCategory>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <new>
#include <utility>

Q_LOGGING_CATEGORY(lcActiveScalar, "Monitoring.ActiveScalar")

static_assert(sizeof(ActiveScalar::RawBufferData) == RawSampleBudget::SampleBytes);

namespace {

constexpr double Infinity = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

using halvora::searchFrom;

// The first time in nanoseconds that the chart places at `seconds` or later, or none
// (false) where no time reaches it. Found from the nearest whole nanosecond, a few
// steps away from it, as a late sample's neighbours are read often.
std::pair<bool, uint64_t> firstTimeFrom(double seconds)
{
    constexpr uint64_t Last = std::numeric_limits<uint64_t>::max();
    const auto reaches = [seconds](uint64_t time) { return double(time) / 1e9 >= seconds; };
    if (!reaches(Last))
        return {false, Last};
    if (reaches(0))
        return {true, 0};
    // reaches(high) holds and reaches(low) does not; the step doubles away from the guess.
    const double guess = std::floor(seconds * 1e9);
    uint64_t low = 0;
    uint64_t high = Last;
    if (guess > 0 && guess < 1.8e19) {
        const auto start = uint64_t(guess);
        if (reaches(start)) {
            high = start;
            for (uint64_t step = 1; high > 0; step *= 2) {
                const uint64_t candidate = high > step ? high - step : 0;
                if (!reaches(candidate)) {
                    low = candidate;
                    break;
                }
                high = candidate;
            }
        } else {
            low = start;
            for (uint64_t step = 1;; step *= 2) {
                const uint64_t candidate = Last - low > step ? low + step : Last;
                if (reaches(candidate)) {
                    high = candidate;
                    break;
                }
                low = candidate;
            }
        }
    }
    while (high - low > 1) {
        const uint64_t middle = low + (high - low) / 2;
        (reaches(middle) ? high : low) = middle;
    }
    return {true, high};
}

// The slot of a time: the bucket's width of time, counted from time 0, it lies in.
double slotOf(double width, double time)
{
    return std::floor(time / width);
}

// The lowest and highest of the points, in time order; a NaN value is no extreme.
template<typename... Points>
std::pair<QPointF, QPointF> joined(QPointF first, Points... rest)
{
    const std::array<QPointF, 1 + sizeof...(rest)> all{first, rest...};
    size_t low = 0;
    size_t high = 0;
    for (size_t i = 1; i < all.size(); ++i) {
        if (all[i].y() < all[low].y())
            low = i;
        if (all[i].y() >= all[high].y())
            high = i;
    }
    return all[low].x() <= all[high].x() ? std::pair(all[low], all[high]) : std::pair(all[high], all[low]);
}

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

} // namespace

ActiveScalar::ActiveScalar(QObject *parent, uint16_t elementOffset, uint16_t odr, int numberOfBuckets,
                           const QList<double> &xRanges)
    : QObject(parent)
    , m_rawCapacity(rawCapacityFor(odr, xRanges))
    , m_lateBatch(std::clamp(m_rawCapacity / LateBatchShare, LateBatchLeast, LateBatchMost))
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
        m_late.reserve(m_lateBatch);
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
    // Late samples come near each other: the search starts where the last one went.
    const size_t at = searchFrom(m_rawCount, m_lateHint, [&](size_t i) { return rawAt(i).time < data.time; });
    m_lateHint = at;
    if (at == 0 || rawAt(at).time == data.time)
        return;
    // The late samples still waiting are its neighbours too.
    // Those come in time order, mostly: searched from the newest.
    const auto next = m_late.begin()
                      + qsizetype(searchFrom(m_late.size(), m_late.empty() ? 0 : m_late.size() - 1,
                                             [&](size_t i) { return m_late[i].time < data.time; }));
    if (next != m_late.end() && next->time == data.time)
        return;
    uint64_t before = rawAt(at - 1).time;
    uint64_t after = rawAt(at).time;
    if (next != m_late.begin())
        before = std::max(before, std::prev(next)->time);
    if (next != m_late.end())
        after = std::min(after, next->time);
    m_gridStepNs = std::min({m_gridStepNs, data.time - before, after - data.time});
    const uint64_t gap = m_gridStepNs + m_gridStepNs / 2;
    const bool gapBefore = data.time - before >= gap;
    const bool gapAfter = after - data.time >= gap;

    m_late.insert(next, data);
    if (m_late.size() == m_lateBatch)
        settleLateSamples();

    const QPointF point(double(data.time) / 1e9, data.value);
    for (int i = 0; i < int(m_windows.size()); ++i)
        placeLatePoint(i, point, double(before) / 1e9, double(after) / 1e9,
                       gapBefore ? double(before + m_gridStepNs) / 1e9 : NaN,
                       gapAfter ? double(data.time + m_gridStepNs) / 1e9 : NaN);
}

void ActiveScalar::settleLateSamples() const
{
    if (m_late.empty())
        return;
    const size_t late = m_late.size();
    // As samples in order do, the newest the ring holds stay: beyond its capacity, the
    // oldest of the ring's and the late ones go.
    const size_t kept = std::min(m_rawCount + late, m_rawCapacity);
    size_t ringGone = 0;
    size_t lateGone = 0;
    for (size_t gone = m_rawCount + late - kept; gone > 0; --gone) {
        if (lateGone < late && (ringGone == m_rawCount || m_late[lateGone].time < rawAt(ringGone).time))
            ++lateGone;
        else
            ++ringGone;
    }
    while (m_raw.size() < kept) {
        m_raw.push_back({});
        m_rawAfterBreak.push_back(false);
    }
    m_rawHead = physicalIndex(ringGone);
    m_rawCount -= ringGone;

    if (lateGone == late) {
        m_rawCount = kept;
        m_late.clear();
        return;
    }
    // The kept samples newer than every late one move up as one run.
    size_t read = m_rawCount;
    size_t next = late;
    size_t write = kept;
    const uint64_t newestLate = m_late[late - 1].time;
    const size_t first = searchFrom(read, read == 0 ? 0 : read - 1,
                                    [&](size_t i) { return rawAt(i).time < newestLate; });
    moveUp(first, read - first, late - lateGone);
    write -= read - first;
    read = first;
    // Below them the late and the kept samples interleave: a merge from the newest down
    // writes each once. The line breaks before a late sample, and before the one after
    // it, where samples are still missing between them; the oldest kept one starts it.
    const uint64_t gap = m_gridStepNs + m_gridStepNs / 2;
    while (next > lateGone) {
        const size_t to = physicalIndex(--write);
        if (read > 0 && rawAt(read - 1).time > m_late[next - 1].time) {
            const size_t from = physicalIndex(--read);
            m_raw[to] = m_raw[from];
            m_rawAfterBreak[to] = m_rawAfterBreak[from];
            continue;
        }
        const uint64_t time = m_late[--next].time;
        m_raw[to] = m_late[next];
        // The one before it is still in place: a kept sample below or a late one left.
        uint64_t previous = read > 0 ? rawAt(read - 1).time : 0;
        if (next > lateGone)
            previous = std::max(previous, m_late[next - 1].time);
        m_rawAfterBreak[to] = (read == 0 && next == lateGone) || time - previous >= gap;
        if (write + 1 < kept)
            m_rawAfterBreak[physicalIndex(write + 1)] = rawAt(write + 1).time - time >= gap;
    }
    m_rawCount = kept;
    m_late.clear();
}

void ActiveScalar::moveUp(size_t first, size_t count, size_t by) const
{
    // In runs that are whole in memory, from the newest down.
    for (size_t end = first + count; end > first;) {
        const size_t from = physicalIndex(end - 1);
        const size_t to = physicalIndex(end - 1 + by);
        const size_t run = std::min({end - first, from + 1, to + 1});
        std::move_backward(m_raw.begin() + qsizetype(from + 1 - run), m_raw.begin() + qsizetype(from + 1),
                           m_raw.begin() + qsizetype(to + 1));
        for (size_t k = 0; k < run; ++k)
            m_rawAfterBreak[to - k] = m_rawAfterBreak[from - k];
        end -= run;
    }
}

void ActiveScalar::placeLatePoint(int index, QPointF point, double before, double after, double breakBefore,
                                  double breakAfter)
{
    Window &w = m_windows[size_t(index)];
    QList<QPointF> &points = w.points;
    // Read through a const view, which never asks whether the list is shared.
    const QList<QPointF> &view = points;
    // Its place has left the window already.
    if (view.isEmpty() || point.x() < view.first().x())
        return;
    ++w.version;
    const double width = w.bucketWidth;
    // Its place lies where the chart no longer shows this window: the points it would
    // change go, and with them all older ones, rather than the points on one side of
    // it moving for each late sample.
    if (dropHiddenPointsBefore(w, after + 2 * width)) {
        takeExtremes(w, point.y());
        return;
    }
    // Between the samples on either side no point but the break of their gap can be:
    // it gives way to what the late point leaves. The points are in time order and found
    // by halves, as a sample seconds late lies thousands of points back.
    const auto place = qsizetype(searchFrom(size_t(view.size()), size_t(w.lateHint),
                                            [&](size_t i) { return view[qsizetype(i)].x() <= before; }));
    w.lateHint = place;
    qsizetype gone = 0;
    while (place + gone < view.size() && view[place + gone].x() < after)
        ++gone;
    // The breaks beside it are near the last late point's too; between the samples on
    // either side stands at most their gap's.
    const size_t breakPlace = searchFrom(w.breaks.size(), w.lateBreakHint,
                                         [&](size_t i) { return w.breaks[i] <= before; });
    w.lateBreakHint = breakPlace;
    const auto firstBreakGone = w.breaks.begin() + qsizetype(breakPlace);
    auto firstBreakKept = firstBreakGone;
    while (firstBreakKept != w.breaks.end() && *firstBreakKept < after)
        ++firstBreakKept;
    // The breaks that stand beside the late point once it is in.
    double keptBreak = NaN;
    double newBreak = NaN;
    bool slotLostItsBreak = false;
    double slot = 0;
    if (gone > 0) {
        // Their gap was the last of its bucket's slot, so it broke the line there.
        slot = slotOf(width, view[place].x());
        const bool moves = !std::isnan(breakAfter) && slotOf(width, breakAfter) == slot;
        if (!std::isnan(breakBefore) && !moves)
            keptBreak = breakBefore;
        // A gap after it in a later slot breaks the line unless a later gap there does.
        if (!std::isnan(breakAfter)
            && (moves || firstBreakKept == w.breaks.end()
                || slotOf(width, *firstBreakKept) != slotOf(width, breakAfter)))
            newBreak = breakAfter;
        slotLostItsBreak = std::isnan(breakBefore) && !moves;
    }
    // (Where their gap was not the last of its slot, the gaps it leaves are not either.)

    // The points as they stand once those gave way, counted without them.
    const qsizetype size = view.size() - gone;
    const auto physical = [place, gone](qsizetype i) { return i < place ? i : i + gone; };
    const auto at = [&](qsizetype i) -> const QPointF & { return view[physical(i)]; };
    const auto isPair = [&](qsizetype first) {
        return first >= 0 && first + 1 < size && !std::isnan(at(first).y()) && !std::isnan(at(first + 1).y());
    };
    const auto joinPair = [&](qsizetype first) {
        const auto [low, high] = joined(at(first), at(first + 1), point);
        QPointF *data = points.data();
        data[physical(first)] = low;
        data[physical(first + 1)] = high;
    };
    std::array<QPointF, 4> added;
    qsizetype addedCount = 0;
    const auto add = [&](QPointF p) { added[size_t(addedCount++)] = p; };
    // The points are buckets' pairs (lowest and highest in time order) and single
    // breaks, the newest a pair: the points after `place` that are no breaks are
    // whole pairs when a pair starts there, else `place` is a pair's second point.
    const qsizetype pairPointsAfter = size - place - (w.breaks.end() - firstBreakKept);
    if (gone == 0 && pairPointsAfter % 2 != 0) {
        // Inside a bucket with no break on either side.
        if (isPair(place - 1))
            joinPair(place - 1);
    } else {
        // The newest bucket is the one new samples join, from where it starts.
        const double pairBeforeStart = place == size ? w.bucketStart : (place >= 2 ? at(place - 2).x() : 0);
        if (std::isnan(keptBreak) && isPair(place - 2) && point.x() - pairBeforeStart <= width) {
            joinPair(place - 2);
            if (!std::isnan(newBreak))
                add(QPointF(newBreak, NaN));
        } else if (std::isnan(newBreak) && isPair(place) && at(place + 1).x() - point.x() <= width) {
            joinPair(place);
            if (place + 2 == size)
                w.bucketStart = std::min(w.bucketStart, point.x());
            if (!std::isnan(keptBreak))
                add(QPointF(keptBreak, NaN));
        } else {
            // A bucket of its own, with the breaks beside it.
            if (!std::isnan(keptBreak))
                add(QPointF(keptBreak, NaN));
            add(point);
            add(point);
            if (!std::isnan(newBreak))
                add(QPointF(newBreak, NaN));
            // Past the newest pair it is the bucket new samples join.
            if (place == size)
                w.bucketStart = point.x();
        }
        // Where no break stands between them any more, the buckets on either side join
        // as far as a bucket's width holds them, as they would have in order.
        const bool joins = std::isnan(keptBreak) && std::isnan(newBreak);
        if (joins && addedCount == 0 && isPair(place - 2) && isPair(place)
            && at(place + 1).x() - at(place - 2).x() <= width) {
            // The points that gave way and the two buckets go in one move of the others.
            const auto [low, high] = joined(at(place - 2), at(place - 1), at(place), at(place + 1));
            if (place + 2 == size)
                w.bucketStart = std::min(w.bucketStart, at(place - 2).x());
            const std::array<QPointF, 2> pair{low, high};
            replacePoints(w, place - 2, 4 + gone, pair.data(), 2);
        } else {
            replacePoints(w, place, gone, added.data(), addedCount);
            if (joins) {
                if (addedCount == 2)
                    joinPairs(w, place);
                joinPairs(w, place - 2);
            }
        }
    }

    // Its slot's last gap is filled: an earlier gap of the slot breaks the line now.
    if (slotLostItsBreak) {
        const double earlier = lastGapInSlot(width, slot, before);
        if (!std::isnan(earlier))
            breakStretchAt(w, earlier);
    }

    takeExtremes(w, point.y());
}

void ActiveScalar::takeExtremes(Window &w, double value)
{
    if (!std::isfinite(value))
        return;
    if (value < w.currentMin) {
        w.currentMin = value;
        emit minMaxChanged();
    }
    if (value > w.currentMax) {
        w.currentMax = value;
        emit minMaxChanged();
    }
}

bool ActiveScalar::dropHiddenPointsBefore(Window &w, double limit)
{
    const QList<QPointF> &view = w.points;
    // The chart shows a window from its newest point's time less its x range or later,
    // and draws the line into that from the last point before it: that point and the
    // newer ones stay as they are.
    const double hidden = view.last().x() - w.xRange;
    if (!(limit < hidden))
        return false;
    auto cut = qsizetype(searchFrom(size_t(view.size()), 0, [&](size_t i) { return view[qsizetype(i)].x() < limit; }));
    // The trimming mark stays after the cut, so that the window trims as it did; checked
    // before the points are counted, which happens once for each point cut.
    const auto cutsAt = [&](qsizetype at) {
        return at > 0 && at < view.size() && view[at].x() < hidden && qsizetype(w.mark) > at;
    };
    if (!cutsAt(cut) || !cutsAt(cut + 1))
        return false;
    // Read from the oldest, the points are buckets' pairs and single breaks: the cut
    // falls between them.
    qsizetype pairPoints = 0;
    for (qsizetype i = 0; i < cut; ++i)
        pairPoints += std::isnan(view[i].y()) ? 0 : 1;
    if (pairPoints % 2 != 0)
        ++cut;
    replacePoints(w, 0, cut, nullptr, 0);
    w.lateHint = 0;
    w.lateBreakHint = 0;
    return true;
}

template<typename Visit>
bool ActiveScalar::forSamplesBetween(double low, double high, Visit visit) const
{
    const auto seconds = [](const RawBufferData &sample) { return double(sample.time) / 1e9; };
    // Once the ring is full, what is older than its oldest sample is gone.
    if (m_rawCount == 0 || (m_rawCount == m_rawCapacity && seconds(rawAt(0)) > low))
        return false;
    // Read where a late sample goes: near the last one.
    size_t ring = searchFrom(m_rawCount, m_lateHint, [&](size_t i) { return seconds(rawAt(i)) <= low; });
    // and among the late ones waiting, near the newest.
    auto late = m_late.cbegin()
                + qsizetype(searchFrom(m_late.size(), m_late.empty() ? 0 : m_late.size() - 1,
                                       [&](size_t i) { return seconds(m_late[i]) <= low; }));
    // The samples are compared with high in whole nanoseconds: those before the first
    // time that the chart places at high or later.
    const auto [bounded, end] = firstTimeFrom(high);
    const auto beforeHigh = [&](uint64_t time) { return !bounded || time < end; };
    for (;;) {
        const bool ringLeft = ring < m_rawCount && beforeHigh(rawAt(ring).time);
        const bool lateLeft = late != m_late.cend() && beforeHigh(late->time);
        if (!ringLeft && !lateLeft)
            return true;
        if (ringLeft && (!lateLeft || rawAt(ring).time < late->time))
            visit(rawAt(ring++));
        else
            visit(*late++);
    }
}

double ActiveScalar::lastGapInSlot(double width, double slot, double before) const
{
    const uint64_t step = m_gridStepNs;
    if (step == 0)
        return NaN;
    // From the sample before the slot's first possible gap on, read in time order: a
    // slot's samples, once, where its last gap filled.
    double last = NaN;
    uint64_t previous = 0;
    const bool read = forSamplesBetween(slot * width - 2 * double(step) / 1e9, std::nextafter(before, Infinity),
                                        [&](const RawBufferData &sample) {
                                            if (previous != 0 && sample.time - previous >= step + step / 2) {
                                                const double breakAt = double(previous + step) / 1e9;
                                                if (slotOf(width, breakAt) == slot)
                                                    last = breakAt;
                                            }
                                            previous = sample.time;
                                        });
    return read ? last : NaN;
}

bool ActiveScalar::breakStretchAt(Window &w, double at)
{
    const QList<QPointF> &view = w.points;
    const double width = w.bucketWidth;
    const auto indexOfBreak = [&](double time) {
        qsizetype i = std::lower_bound(view.cbegin(), view.cend(), time,
                                       [](const QPointF &p, double t) { return p.x() < t; })
                      - view.cbegin();
        while (i < view.size() && view[i].x() == time && !std::isnan(view[i].y()))
            ++i;
        return i;
    };
    // The stretch between the breaks on either side holds buckets' pairs only.
    const auto next = std::lower_bound(w.breaks.begin(), w.breaks.end(), at);
    const qsizetype stretchStart = next == w.breaks.begin() ? 0 : indexOfBreak(*std::prev(next)) + 1;
    const qsizetype stretchEnd = next == w.breaks.end() ? view.size() : indexOfBreak(*next);
    if (stretchStart > stretchEnd || (stretchEnd - stretchStart) % 2 != 0)
        return false;
    // The buckets that may hold samples on both sides of it: those starting within a
    // bucket's width of it.
    qsizetype from = stretchStart;
    while (from < stretchEnd && view[from + 1].x() <= at - width)
        from += 2;
    qsizetype to = from;
    while (to < stretchEnd && view[to].x() < at + width)
        to += 2;
    // Their samples lie between the points kept on either side; the oldest bucket's
    // within its width of its points.
    const double low = from > 0 ? view[from - 1].x() : view.first().x() - width;
    const double high = to < view.size() ? view[to].x() : Infinity;
    std::vector<RawBufferData> samples;
    if (!forSamplesBetween(low, high, [&](const RawBufferData &sample) { samples.push_back(sample); }))
        return false;

    QList<QPointF> made;
    double newestStart = w.bucketStart;
    const auto makeBuckets = [&](auto first, auto last) {
        double start = 0;
        for (auto sample = first; sample != last; ++sample) {
            const QPointF p(double(sample->time) / 1e9, sample->value);
            if (sample == first || p.x() - start > width) {
                made << p << p;
                start = p.x();
                continue;
            }
            const auto [lowest, highest] = joined(made[made.size() - 2], made.last(), p);
            made[made.size() - 2] = lowest;
            made.last() = highest;
        }
        return start;
    };
    const auto split = std::partition_point(samples.cbegin(), samples.cend(),
                                            [at](const RawBufferData &s) { return double(s.time) / 1e9 < at; });
    makeBuckets(samples.cbegin(), split);
    made << QPointF(at, NaN);
    if (split != samples.cend())
        newestStart = makeBuckets(split, samples.cend());
    if (to == view.size())
        w.bucketStart = newestStart;
    replacePoints(w, from, to - from, made.constData(), made.size());
    return true;
}

void ActiveScalar::replacePoints(Window &w, qsizetype from, qsizetype count, const QPointF *added, qsizetype addedCount)
{
    QList<QPointF> &points = w.points;
    const QList<QPointF> &view = points;
    // The breaks' times: those replaced go, those added come in their place.
    qsizetype breaksGone = 0;
    double firstBreak = Infinity;
    for (qsizetype i = from; i < from + count; ++i) {
        if (std::isnan(view[i].y())) {
            ++breaksGone;
            firstBreak = std::min(firstBreak, view[i].x());
        }
    }
    std::array<double, 4> breaksAdded;
    size_t breaksAddedCount = 0;
    for (qsizetype i = 0; i < addedCount; ++i) {
        if (std::isnan(added[i].y())) {
            if (breaksAddedCount < breaksAdded.size())
                breaksAdded[breaksAddedCount] = added[i].x();
            ++breaksAddedCount;
            firstBreak = std::min(firstBreak, added[i].x());
        }
    }
    if (breaksGone > 0 || breaksAddedCount > 0) {
        auto breakAt = std::lower_bound(w.breaks.begin(), w.breaks.end(), firstBreak);
        breakAt = w.breaks.erase(breakAt, std::min(breakAt + breaksGone, w.breaks.end()));
        if (breaksAddedCount <= breaksAdded.size()) {
            w.breaks.insert(breakAt, breaksAdded.cbegin(), breaksAdded.cbegin() + breaksAddedCount);
        } else {
            for (qsizetype i = 0; i < addedCount; ++i)
                if (std::isnan(added[i].y()))
                    breakAt = w.breaks.insert(breakAt, added[i].x()) + 1;
        }
    }

    // The points on the shorter side of the change move: a late sample lies anywhere
    // in the window, and the list gives and takes room at its front as at its end.
    const qsizetype size = view.size();
    if (count > addedCount) {
        const qsizetype at = from + addedCount;
        const qsizetype n = count - addedCount;
        if (at < size - at - n) {
            QPointF *data = points.data();
            std::move_backward(data, data + at, data + at + n);
            points.remove(0, n);
        } else {
            points.remove(at, n);
        }
    } else if (addedCount > count) {
        const qsizetype at = from + count;
        const qsizetype n = addedCount - count;
        if (at < size - at) {
            points.insert(0, n, QPointF());
            QPointF *data = points.data();
            std::move(data + n, data + n + at, data);
        } else {
            points.insert(at, n, QPointF());
        }
    }
    for (qsizetype i = 0; i < addedCount; ++i)
        points[from + i] = added[i];
    if (qsizetype(w.mark) > from) {
        qsizetype mark = std::max(from, qsizetype(w.mark) - count);
        if (mark > from)
            mark += addedCount;
        w.mark = uint32_t(mark);
    }
}

void ActiveScalar::dropNewestBreak(Window &w)
{
    const QList<QPointF> &view = w.points;
    const double newest = w.breaks.back();
    qsizetype at = view.size();
    while (at-- > 0)
        if (view[at].x() == newest && std::isnan(view[at].y()))
            break;
    if (at < 0) {
        w.breaks.pop_back();
        return;
    }
    replacePoints(w, at, 1, nullptr, 0);
    // The pairs on either side join where one bucket's width holds both.
    joinPairs(w, at - 2);
}

bool ActiveScalar::joinPairs(Window &w, qsizetype first)
{
    const QList<QPointF> &view = w.points;
    const auto isPair = [&](qsizetype at) {
        return at >= 0 && at + 1 < view.size() && !std::isnan(view[at].y()) && !std::isnan(view[at + 1].y());
    };
    if (!isPair(first) || !isPair(first + 2) || view[first + 3].x() - view[first].x() > w.bucketWidth)
        return false;
    const auto [low, high] = joined(view[first], view[first + 1], view[first + 2], view[first + 3]);
    // The newest bucket, which new samples join, starts where the joined one does.
    if (first + 4 == view.size())
        w.bucketStart = std::min(w.bucketStart, view[first].x());
    const std::array<QPointF, 2> pair{low, high};
    replacePoints(w, first, 4, pair.data(), 2);
    return true;
}

void ActiveScalar::streamRefused()
{
    if (m_refused)
        return;
    m_refused = true;
    emit refusedChanged();
}

void ActiveScalar::clockRestarted()
{
    // The memory reserved stays: the new clock's samples fill it again.
    m_raw.clear();
    m_rawAfterBreak.clear();
    m_late.clear();
    m_rawHead = 0;
    m_rawCount = 0;
    m_lastTimeNs = 0;
    m_gridStepNs = 0;
    for (Window &w : m_windows) {
        w.points.clear();
        w.breaks.clear();
        w.bucketStart = 0;
        w.mark = 0;
        w.currentMin = w.previousMin = Infinity;
        w.currentMax = w.previousMax = -Infinity;
        ++w.version;
    }
    emit minMaxChanged();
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
    // Read through a const view, which never asks whether the list is shared: this
    // runs for every sample.
    const QList<QPointF> &view = points;
    ++w.version;

    if (!std::isnan(breakAt) && !points.isEmpty()) {
        // A bucket's width breaks the line once, at its last gap.
        const bool sameSlot = !w.breaks.empty()
                              && slotOf(w.bucketWidth, w.breaks.back()) == slotOf(w.bucketWidth, breakAt);
        const qsizetype n = view.size();
        const auto isPoint = [&](qsizetype i) { return !std::isnan(view[i].y()); };
        if (sameSlot && n >= 5 && view[n - 3].x() == w.breaks.back() && !isPoint(n - 3) && isPoint(n - 5)
            && isPoint(n - 4) && isPoint(n - 2) && isPoint(n - 1) && view[n - 1].x() - view[n - 5].x() <= w.bucketWidth
            && (qsizetype(w.mark) <= n - 5 || qsizetype(w.mark) >= n)) {
            // Most often the newest break is the one before the newest bucket, and the
            // buckets on either side of it join: the five points are written over.
            const auto [low, high] = joined(view[n - 5], view[n - 4], view[n - 2], view[n - 1]);
            QPointF *last = points.data() + n;
            last[-5] = low;
            last[-4] = high;
            last[-3] = QPointF(breakAt, NaN);
            last[-2] = QPointF(t, v);
            last[-1] = QPointF(t, v);
            w.breaks.back() = breakAt;
        } else {
            if (sameSlot)
                dropNewestBreak(w);
            // The break stands alone, and the sample after it starts a bucket of its own:
            // in a bucket the break would be taken for an extreme or dropped.
            points.append(QPointF(breakAt, NaN));
            w.breaks.push_back(breakAt);
            points.append(QPointF(t, v));
            points.append(QPointF(t, v));
        }
        w.bucketStart = t;
    } else if (points.isEmpty() || t - w.bucketStart > w.bucketWidth) {
        points.append(QPointF(t, v));
        points.append(QPointF(t, v));
        w.bucketStart = t;
    } else {
        // The last two points are the bucket's extremes, in time order. A NaN fails
        // every comparison and leaves them as they are.
        const qsizetype last = view.size() - 1;
        const qsizetype lowIndex = view[last - 1].y() <= view[last].y() ? last - 1 : last;
        const qsizetype highIndex = view[last].y() >= view[last - 1].y() ? last : last - 1;
        if (v <= view[lowIndex].y() || v >= view[highIndex].y()) {
            QPointF *data = points.data();
            if (v <= data[lowIndex].y()) {
                data[lowIndex] = QPointF(t, v);
                if (lowIndex != last)
                    std::swap(data[last - 1], data[last]);
            }
            if (v >= data[highIndex].y()) {
                data[highIndex] = QPointF(t, v);
                if (highIndex != last)
                    std::swap(data[last - 1], data[last]);
            }
        }
    }

    takeExtremes(w, v);

    if (w.mark == 0 && view.last().x() - view.first().x() >= w.xRange) {
        w.mark = uint32_t(points.size());
        swapMinMax(index);
    }
    const double reference = qsizetype(w.mark) < view.size() ? view[w.mark].x() : view.last().x();
    if (view.last().x() - reference >= w.xRange) {
        points.remove(0, w.mark);
        const double oldest = view.isEmpty() ? Infinity : view.first().x();
        w.breaks.erase(w.breaks.begin(), std::lower_bound(w.breaks.begin(), w.breaks.end(), oldest));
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

double ActiveScalar::valueAtTime(double time) const
{
    settleLateSamples();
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
    settleLateSamples();
    QList<QPointF> points;
    points.reserve(qsizetype(m_rawCount));
    for (size_t i = 0; i < m_rawCount; ++i)
        points.append(QPointF(double(rawAt(i).time) / 1e9, rawAt(i).value));
    return points;
}
