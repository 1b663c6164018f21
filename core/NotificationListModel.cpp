#include "NotificationListModel.h"

#include <algorithm>

namespace {

template<typename Rows>
auto firstFrom(Rows &rows, int key)
{
    return std::lower_bound(rows.begin(), rows.end(), key, [](const auto &row, int k) { return row.key < k; });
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

void NotificationListModel::listed(int key, AbstractNotification *notification)
{
    // Keys mostly rise, but one taken on another thread may be listed late.
    const auto at = std::upper_bound(m_entering.begin(), m_entering.end(), key,
                                     [](int k, const Row &row) { return k < row.key; });
    m_entering.insert(at, Row{key, notification, notification->getModal()});
    scheduleUpdate();
}

void NotificationListModel::unlisted(int key)
{
    if (const auto entering = firstFrom(m_entering, key); entering != m_entering.end() && entering->key == key) {
        m_entering.erase(entering);
        return;
    }
    if (const auto row = firstFrom(m_rows, key); row != m_rows.end() && row->key == key) {
        m_leaving.insert(key);
        scheduleUpdate();
    }
}

void NotificationListModel::cleared()
{
    m_entering.clear();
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
        if (!m_leaving.contains(m_rows.at(last).key))
            continue;
        qsizetype first = last;
        while (first > 0 && m_leaving.contains(m_rows.at(first - 1).key))
            --first;
        beginRemoveRows(QModelIndex(), int(first), int(last));
        for (qsizetype row = first; row <= last; ++row)
            m_modalRows -= m_rows.at(row).modal ? 1 : 0;
        m_rows.remove(first, last - first + 1);
        endRemoveRows();
        last = first;
    }
    m_leaving.clear();
}

void NotificationListModel::insertEntering()
{
    const QList<Row> entering = std::exchange(m_entering, {});
    // Runs of entering rows that land at the same place go in together.
    for (qsizetype first = 0; first < entering.size();) {
        const qsizetype at = firstFrom(m_rows, entering.at(first).key) - m_rows.begin();
        qsizetype end = first + 1;
        if (at == m_rows.size()) {
            end = entering.size();
        } else {
            const int nextListedKey = m_rows.at(at).key;
            while (end < entering.size() && entering.at(end).key < nextListedKey)
                ++end;
        }
        beginInsertRows(QModelIndex(), int(at), int(at + end - first - 1));
        m_rows.insert(at, end - first, Row());
        for (qsizetype i = first; i < end; ++i) {
            m_rows[at + i - first] = entering.at(i);
            m_modalRows += entering.at(i).modal ? 1 : 0;
        }
        endInsertRows();
        first = end;
    }
}
