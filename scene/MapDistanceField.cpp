/*
 * Builds a king-move distance field for a map picture, using a breadth-first search that starts
 * from every opaque pixel at once. The distances are stored row by row as floats.
 * closestCellOffset then walks downhill on this field from any grid position to reach the nearest
 * opaque cell.
 */
#include "MapDistanceField.h"

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace {

// Alpha must be strictly above this value; a pixel whose alpha is exactly 128 counts as
// transparent.
constexpr int opaqueAbove = 128;

} // namespace

MapDistanceField::MapDistanceField(const QImage &picture)
{
    if (picture.isNull())
        return;
    // One conversion and scan lines rather than a colour lookup per pixel; the alpha
    // is the same as QImage::pixelColor gives.
    const QImage argb = picture.convertToFormat(QImage::Format_ARGB32);
    const int width = argb.width();
    const int height = argb.height();
    std::vector<quint32> queue;
    try {
        // The queue stores cell indices as quint32, so more cells than that type can count are
        // refused. Throwing bad_alloc sends that case, and a failed format conversion, down the
        // same path as a failed allocation.
        if (argb.isNull() || qint64(width) * height > std::numeric_limits<quint32>::max())
            throw std::bad_alloc();
        m_distances.assign(size_t(width) * size_t(height), std::numeric_limits<float>::infinity());
        // Each cell enters the queue at most once, because breadth-first order gives every cell
        // its final distance on the first assignment. Reserving the full size therefore avoids any
        // reallocation.
        queue.reserve(m_distances.size());
    } catch (const std::bad_alloc &) {
        qWarning() << "A map picture of" << picture.size() << "pixels is too large for its distance field";
        m_distances.clear();
        return;
    }
    // The size is set only after allocation succeeds, so a failure leaves the field empty.
    m_gridSize = argb.size();

    for (int row = 0; row < height; ++row) {
        const auto *line = reinterpret_cast<const QRgb *>(argb.constScanLine(row));
        for (int column = 0; column < width; ++column) {
            if (qAlpha(line[column]) > opaqueAbove) {
                m_distances[index(column, row)] = 0;
                queue.push_back(quint32(index(column, row)));
            }
        }
    }

    // The queue is read by a moving head and never popped. All 8 neighbours get the distance + 1,
    // so an opaque cell at (0, 0) gives the cell at (2, 1) a distance of 2.
    for (size_t head = 0; head < queue.size(); ++head) {
        const int column = int(queue[head] % size_t(width));
        const int row = int(queue[head] / size_t(width));
        const float next = m_distances[queue[head]] + 1;
        for (int r = std::max(row - 1, 0); r <= std::min(row + 1, height - 1); ++r) {
            for (int c = std::max(column - 1, 0); c <= std::min(column + 1, width - 1); ++c) {
                float &neighbour = m_distances[index(c, r)];
                // The cell itself is part of the 3×3 scan, but its own distance is below next, so
                // it is never pushed again.
                if (neighbour > next) {
                    neighbour = next;
                    queue.push_back(quint32(index(c, r)));
                }
            }
        }
    }
}

std::optional<QPointF> MapDistanceField::closestCellOffset(double gx, double gy) const
{
    if (isEmpty() || !std::isfinite(gx) || !std::isfinite(gy))
        return std::nullopt;
    const int width = m_gridSize.width();
    const int height = m_gridSize.height();
    // The position is clamped into the grid and then truncated: gx −3.2 gives column 0, and 5.7
    // gives column 5.
    int column = int(std::clamp(gx, 0.0, double(width - 1)));
    int row = int(std::clamp(gy, 0.0, double(height - 1)));

    float current = distance(column, row);
    while (current > 0) {
        int bestColumn = column;
        int bestRow = row;
        float best = current;
        for (int r = std::max(row - 1, 0); r <= std::min(row + 1, height - 1); ++r) {
            for (int c = std::max(column - 1, 0); c <= std::min(column + 1, width - 1); ++c) {
                // The strict < keeps the first lowest neighbour in scan order when several are
                // equal.
                if ((c != column || r != row) && distance(c, r) < best) {
                    best = distance(c, r);
                    bestColumn = c;
                    bestRow = r;
                }
            }
        }
        // In a field built by the constructor, every finite non-zero cell has a neighbour one
        // lower. This stop is therefore reached only when every cell is infinite.
        if (best >= current)
            break;
        column = bestColumn;
        row = bestRow;
        current = best;
    }
    // The offset points to the centre of the cell that was reached: landing on column 5 from gx
    // 3.2 gives 5.5 − 3.2 = 2.3.
    return QPointF(double(float(column) + 0.5f) - gx, double(float(row) + 0.5f) - gy);
}
