#include "NotificationListModel.h"

#include <algorithm>

namespace {

template<typename Rows>
auto firstFrom(Rows &rows, const NotificationPlace &place)
{
    return std::lower_bound(rows.begin(), rows.end(), place,
                            [](const auto &row, const NotificationPlace &p) { return row.place < p; });
}

} // namespace

NotificationListModel::NotificationListModel(QObject *parent)
    : QAbstractListModel(parent)
{
    // A timer rather than a queued call, which would run ahead of the thread's timers.
    m_updateTimer.setSingleShot(true);
    connect(&m_updateTimer, &QTimer::timeout, this, &NotificationListModel::update);
}

int NotificationListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant NotificationListModel::data(const QModelIndex &index, int role) const
{
    if (role != EntryRole || !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    return QVariant::fromValue<QObject *>(m_rows.at(index.row()).notification.data());
}

QHash<int, QByteArray> NotificationListModel::roleNames() const
{
    return {{EntryRole, QByteArrayLiteral("entry")}};
}

AbstractNotification *NotificationListModel::at(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).notification.data() : nullptr;
}

void NotificationListModel::listed(NotificationKey key, AbstractNotification *notification)
{
    // Places mostly rise, but one taken on another thread may be listed late, and a
    // clock set back gives an earlier time.
    const NotificationPlace place = NotificationPlace::of(key, *notification);
    const auto at = std::upper_bound(m_entering.begin(), m_entering.end(), place,
                                     [](const NotificationPlace &p, const Row &row) { return p < row.place; });
    m_entering.insert(at, Row{place, notification, notification->getModal()});
    m_enteringAt.insert(key, place);
    scheduleUpdate();
}

void NotificationListModel::unlisted(NotificationKey key)
{
    // A notification that moved may be both among the rows, at its old place, and
    // entering at its new one.
    if (const auto place = m_enteringAt.constFind(key); place != m_enteringAt.cend()) {
        if (const auto entering = firstFrom(m_entering, *place);
            entering != m_entering.end() && entering->place == *place)
            m_entering.erase(entering);
        m_enteringAt.erase(place);
    }
    if (m_shownAt.contains(key) && !m_leaving.contains(key)) {
        m_leaving.insert(key);
        scheduleUpdate();
    }
}

void NotificationListModel::retimed(NotificationKey key, AbstractNotification *notification)
{
    // A shown row whose new place lies between the same neighbours only takes it, so
    // that the views see no change for a repeat of the newest message.
    const NotificationPlace place = NotificationPlace::of(key, *notification);
    const auto shown = m_shownAt.constFind(key);
    if (shown != m_shownAt.cend() && !m_leaving.contains(key) && !m_enteringAt.contains(key)) {
        const qsizetype row = firstFrom(m_rows, *shown) - m_rows.begin();
        const bool afterPrevious = row == 0 || m_rows.at(row - 1).place < place;
        const bool beforeNext = row + 1 >= m_rows.size() || place < m_rows.at(row + 1).place;
        if (row < m_rows.size() && m_rows.at(row).place == *shown && afterPrevious && beforeNext) {
            m_rows[row].place = place;
            m_shownAt.insert(key, place);
            return;
        }
    }
    unlisted(key);
    listed(key, notification);
}

void NotificationListModel::cleared()
{
    m_entering.clear();
    m_enteringAt.clear();
    m_leaving.clear();
    if (m_rows.isEmpty())
        return;
    m_cleared = true;
    scheduleUpdate();
}

void NotificationListModel::scheduleUpdate()
{
    if (m_updateTimer.isActive())
        return;
    // The first change after a quiet spell shows on the next turn; those of a burst
    // wait for the interval to pass.
    const auto sinceUpdate = std::chrono::milliseconds(m_sinceUpdate.isValid() ? m_sinceUpdate.elapsed() : 0);
    const bool quiet = !m_sinceUpdate.isValid() || sinceUpdate >= kUpdateInterval;
    m_updateTimer.start(quiet ? std::chrono::milliseconds(0) : kUpdateInterval - sinceUpdate);
}

void NotificationListModel::update()
{
    m_updateTimer.stop();
    m_sinceUpdate.start();
    const qsizetype before = m_rows.size();
    if (std::exchange(m_cleared, false)) {
        beginResetModel();
        m_rows.clear();
        m_shownAt.clear();
        m_modalRows = 0;
        endResetModel();
    }
    removeLeaving();
    insertEntering();
    if (m_rows.size() != before)
        emit countChanged();
}

void NotificationListModel::removeLeaving()
{
    if (m_leaving.isEmpty())
        return;
    // From the end, so that the rows before each run keep their places.
    for (qsizetype last = m_rows.size() - 1; last >= 0; --last) {
        if (!m_leaving.contains(m_rows.at(last).place.key))
            continue;
        qsizetype first = last;
        while (first > 0 && m_leaving.contains(m_rows.at(first - 1).place.key))
            --first;
        beginRemoveRows(QModelIndex(), int(first), int(last));
        for (qsizetype row = first; row <= last; ++row) {
            m_modalRows -= m_rows.at(row).modal ? 1 : 0;
            m_shownAt.remove(m_rows.at(row).place.key);
        }
        m_rows.remove(first, last - first + 1);
        endRemoveRows();
        last = first;
    }
    m_leaving.clear();
}

void NotificationListModel::insertEntering()
{
    const QList<Row> entering = std::exchange(m_entering, {});
    m_enteringAt.clear();
    // Runs of entering rows that land at the same place go in together.
    for (qsizetype first = 0; first < entering.size();) {
        const qsizetype at = firstFrom(m_rows, entering.at(first).place) - m_rows.begin();
        qsizetype end = first + 1;
        if (at == m_rows.size()) {
            end = entering.size();
        } else {
            const NotificationPlace nextShown = m_rows.at(at).place;
            while (end < entering.size() && entering.at(end).place < nextShown)
                ++end;
        }
        beginInsertRows(QModelIndex(), int(at), int(at + end - first - 1));
        m_rows.insert(at, end - first, Row());
        for (qsizetype i = first; i < end; ++i) {
            m_rows[at + i - first] = entering.at(i);
            m_shownAt.insert(entering.at(i).place.key, entering.at(i).place);
            m_modalRows += entering.at(i).modal ? 1 : 0;
        }
        endInsertRows();
        first = end;
    }
}
