/*
 * Keeps the program's notification list on the application object's thread, with each entry filed
 * under a key and kept in step across several indexes: its place in the shown order, its arrival,
 * and its contents hash for merging. Posts from other threads are moved to the handler's thread
 * and listed by a queued call, and the key is handed out at once. addMessage folds a message equal
 * to a listed one into the oldest such entry and retimes it, while addNotification lists without
 * merging. unlist is the one place that clears every index. When the list is full, the earliest
 * arrival leaves first.
 */
#include "ErrorHandler.h"

#include "NotificationMessage.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMetaType>
#include <QPointer>
#include <QThread>

#include <algorithm>

namespace {

// Equal notifications (operator==) have equal hashes.
size_t contentsHash(const AbstractNotification &notification)
{
    // Hashes the same fields that operator== compares, leaving type and time out, so a repeat that
    // differs only in its time lands in the same bucket.
    return qHashMulti(0, int(notification.getLevel()), int(notification.getSource()), notification.getTitle(),
                      notification.getMessage(), notification.getOrigin());
}

} // namespace

// The first call creates the handler. If that happens off the main thread, it is moved to the
// application's thread, so onOwnThread is true only there; with no application yet, it stays on
// the calling thread.
ErrorHandler *ErrorHandler::instance()
{
    // Never destroyed: notifications may be posted until the very end.
    static ErrorHandler *const handler = [] {
        auto *made = new ErrorHandler;
        const QCoreApplication *application = QCoreApplication::instance();
        if (application && made->thread() != application->thread())
            made->moveToThread(application->thread());
        return made;
    }();
    return handler;
}

// A capacity of 0 or -5 becomes 1, so the list always holds at least the newest entry.
ErrorHandler::ErrorHandler(QObject *parent, int capacity)
    : QObject(parent)
    , m_capacity(std::max(1, capacity))
{
    qRegisterMetaType<NotificationList>("NotificationList");
}

bool ErrorHandler::onOwnThread() const
{
    return QThread::currentThread() == thread();
}

bool ErrorHandler::levelAccepted(const AbstractNotification *notification)
{
    const int level = int(notification->getLevel());
    // The check is numeric, so any level outside the range from None to Info, inclusive, is
    // refused.
    return level >= int(halvora::ErrorLevel::None) && level <= int(halvora::ErrorLevel::Info);
}

NotificationKey ErrorHandler::nextKey()
{
    // Pre-increment makes the first key 1, so 0 (NoNotification) never names an entry.
    return ++m_lastKey;
}

NotificationKey ErrorHandler::addMessage(halvora::ErrorLevel level, AbstractNotification::ErrorSource source,
                                         const QString &title, const QString &message, const QString &origin,
                                         const QDateTime &time)
{
    if (!onOwnThread()) {
        // Made without a parent so postFromOtherThread can move it to the handler's thread.
        auto *posted = new NotificationMessage(nullptr, level, source, title, message, origin, time);
        return postFromOtherThread(posted, true);
    }
    // Key 0 asks insertNotification for the next key.
    auto *notification = new NotificationMessage(this, level, source, title, message, origin, time);
    return mergeOrInsert(notification, 0);
}

NotificationKey ErrorHandler::addNotification(AbstractNotification *notification)
{
    if (!notification)
        return NoNotification;
    if (!onOwnThread())
        return postFromOtherThread(notification, false);
    // It is neither listed nor deleted here, so the caller keeps it.
    if (notification->thread() != thread()) {
        qWarning() << "Notification" << notification->getTitle() << "belongs to another thread and is not listed";
        return NoNotification;
    }
    notification->setParent(this);
    return insertNotification(notification, 0);
}

NotificationKey ErrorHandler::postFromOtherThread(AbstractNotification *notification, bool mergeWithEqual)
{
    // moveToThread can only push an object away from its own thread, so one living on a third
    // thread is refused and left to its owner.
    if (notification->thread() != QThread::currentThread()) {
        qWarning() << "Notification" << notification->getTitle() << "belongs to another thread and is not listed";
        return NoNotification;
    }
    // An object that has a parent cannot be moved to another thread.
    notification->setParent(nullptr);
    notification->moveToThread(thread());
    if (!levelAccepted(notification)) {
        notification->deleteLater();
        return NoNotification;
    }
    // The key is taken now, so the poster has it at once; the entry follows on our thread.
    const NotificationKey key = nextKey();
    // The queued lambda runs later on the handler's thread. If the notification was destroyed
    // before then, the QPointer is null and nothing is listed, although the key was already
    // returned.
    QPointer<AbstractNotification> posted(notification);
    QMetaObject::invokeMethod(
        this,
        [this, posted, key, mergeWithEqual] {
            if (!posted)
                return;
            posted->setParent(this);
            if (mergeWithEqual)
                mergeOrInsert(posted, key);
            else
                insertNotification(posted, key);
        },
        Qt::QueuedConnection);
    // Until the queued call runs, notification(key) returns null for this key.
    return key;
}

NotificationKey ErrorHandler::mergeOrInsert(AbstractNotification *notification, NotificationKey key)
{
    // The oldest equal one takes the new time.
    NotificationKey mergeKey = NoNotification;
    // Hash collisions are filtered out by the operator== test. The loop keeps the smallest key, so
    // if entries 3 and 7 both match, entry 3 takes the new time.
    const auto candidates = m_keysByContents.equal_range(contentsHash(*notification));
    for (auto it = candidates.first; it != candidates.second; ++it) {
        if ((mergeKey == 0 || it.value() < mergeKey) && *m_notifications.value(it.value()) == *notification)
            mergeKey = it.value();
    }
    if (mergeKey == 0)
        return insertNotification(notification, key);
    // This emits firedTimeChanged, which moves the entry through placeAnew. arrive then makes it
    // the newest for capacity, and the duplicate is dropped.
    m_notifications.value(mergeKey)->changeFiredTime(notification->getTime());
    arrive(mergeKey);
    notification->deleteLater();
    return mergeKey;
}

// key 0: take the next one.
NotificationKey ErrorHandler::insertNotification(AbstractNotification *notification, NotificationKey key)
{
    // Checked again here because addNotification and addMessage on the own thread reach this point
    // without any earlier level check.
    if (!levelAccepted(notification)) {
        // Nobody can reach a refused notification any more, so it must not linger.
        notification->deleteLater();
        return NoNotification;
    }
    connect(notification, &AbstractNotification::RequestDelete, this, &ErrorHandler::removeFromListByPtr);
    // A notification deleted by someone else must not stay listed as a dangling pointer.
    connect(notification, &QObject::destroyed, this, &ErrorHandler::forgetDestroyed, Qt::UniqueConnection);
    // A new title or message files it anew for the merge lookup.
    const auto reindex = [this, notification] {
        // Looked up by pointer each time, so a notification that was already unlisted is not filed
        // again.
        if (const NotificationKey listedKey = m_keyOf.value(notification, NoNotification))
            indexContents(listedKey);
    };
    connect(notification, &AbstractNotification::titleTextChanged, this, reindex);
    connect(notification, &AbstractNotification::messageTextChanged, this, reindex);
    // A new time (a repeat of it, or its poster's) takes it to that time's place.
    connect(notification, &AbstractNotification::firedTimeChanged, this, [this, notification] {
        if (const NotificationKey listedKey = m_keyOf.value(notification, NoNotification))
            placeAnew(listedKey);
    });
    // A key handed out by postFromOtherThread is kept, so the poster's key names the entry.
    if (key == NoNotification)
        key = nextKey();
    m_notifications.insert(key, notification);
    const NotificationPlace place = NotificationPlace::of(key, *notification);
    m_inOrder.insert(place, notification);
    m_placeOf.insert(key, place);
    m_keyOf.insert(notification, key);
    indexContents(key);
    arrive(key);
    m_model->listed(key, notification);
    // The new entry is listed in every index before the trim, and it is passed as newest so it
    // never evicts itself.
    dropBeyondCapacity(key);
    emitListChanged();
    return key;
}

void ErrorHandler::arrive(NotificationKey key)
{
    // Erasing the old arrival keeps each key in m_keyByArrival once. For example, with keys 1 and
    // 2 arriving as 1 and 2, a repeat of key 1 makes it arrival 3, so key 2 leaves first.
    if (const auto previous = m_arrivalOf.constFind(key); previous != m_arrivalOf.cend())
        m_keyByArrival.erase(*previous);
    m_arrivalOf.insert(key, ++m_arrivals);
    m_keyByArrival.emplace(m_arrivals, key);
}

// By arrival, not by the time shown: a clock stepped back, or a notice without a time,
// would make the newest notice the oldest, and it would leave the moment it came.
void ErrorHandler::dropBeyondCapacity(NotificationKey newest)
{
    // Since the size exceeds a capacity of at least 1, there are at least two entries, so some
    // entry other than the newest is always found. The oldest non-modal entry leaves; only when
    // all the others are modal does the earliest modal one leave.
    while (m_notifications.size() > m_capacity) {
        NotificationKey leaving = NoNotification;
        NotificationKey earliestModal = NoNotification;
        for (const auto &[arrival, key] : m_keyByArrival) {
            if (key == newest)
                continue;
            if (!m_notifications.value(key)->getModal()) {
                leaving = key;
                break;
            }
            if (earliestModal == 0)
                earliestModal = key;
        }
        unlist(leaving != 0 ? leaving : earliestModal)->deleteLater();
    }
}

AbstractNotification *ErrorHandler::unlist(NotificationKey key)
{
    // Only unlists: it neither deletes nor disconnects, and it leaves the parent unchanged, so the
    // caller decides the notification's fate.
    AbstractNotification *notification = m_notifications.take(key);
    if (!notification)
        return nullptr;
    m_keyOf.remove(notification);
    m_keyByArrival.erase(m_arrivalOf.take(key));
    m_inOrder.remove(m_placeOf.take(key));
    m_keysByContents.remove(m_contentsOf.take(key), key);
    m_model->unlisted(key);
    return notification;
}

void ErrorHandler::indexContents(NotificationKey key)
{
    // The old hash's entry goes first, so m_keysByContents holds each key under one hash only.
    if (const auto previous = m_contentsOf.constFind(key); previous != m_contentsOf.cend())
        m_keysByContents.remove(*previous, key);
    const size_t hash = contentsHash(*m_notifications.value(key));
    m_contentsOf.insert(key, hash);
    m_keysByContents.insert(hash, key);
}

// The notification comes back still a child of the handler and still connected.
AbstractNotification *ErrorHandler::takeNotification(NotificationKey key)
{
    if (!onOwnThread()) {
        qWarning() << "Notifications can only be taken on the main thread";
        return nullptr;
    }
    AbstractNotification *notification = unlist(key);
    if (notification)
        emitListChanged();
    return notification;
}

AbstractNotification *ErrorHandler::notification(NotificationKey key) const
{
    if (!onOwnThread()) {
        qWarning() << "Notifications can only be looked up on the main thread";
        return nullptr;
    }
    return m_notifications.value(key, nullptr);
}

// Values are returned in the order of their places, the order the screens show.
NotificationList ErrorHandler::getNotificationList() const
{
    return m_inOrder.values();
}

quint32 ErrorHandler::getNotificationCount() const
{
    return quint32(m_notifications.size());
}

// Calls from other threads are queued to the handler's thread. Deletion is deferred until after
// every index is cleared, so forgetDestroyed later finds no key and does nothing.
void ErrorHandler::clearNotifications()
{
    if (!onOwnThread()) {
        QMetaObject::invokeMethod(this, &ErrorHandler::clearNotifications, Qt::QueuedConnection);
        return;
    }
    const NotificationList cleared = m_notifications.values();
    m_notifications.clear();
    m_inOrder.clear();
    m_placeOf.clear();
    m_keyOf.clear();
    m_keyByArrival.clear();
    m_arrivalOf.clear();
    m_keysByContents.clear();
    m_contentsOf.clear();
    m_model->cleared();
    emitListChanged();
    for (AbstractNotification *notification : cleared)
        notification->deleteLater();
}

// Re-posts itself when called from another thread. The change signals are emitted even when the
// key was not listed.
void ErrorHandler::removeFromList(NotificationKey key)
{
    if (!onOwnThread()) {
        QMetaObject::invokeMethod(
            this, [this, key] { removeFromList(key); }, Qt::QueuedConnection);
        return;
    }
    if (AbstractNotification *notification = unlist(key))
        notification->deleteLater();
    emitListChanged();
}

void ErrorHandler::removeFromListByPtr(AbstractNotification *self)
{
    // Key 0 is never listed; a taken notification ends up here and is only deleted.
    removeFromList(m_keyOf.value(self, NoNotification));
    if (self)
        self->deleteLater();
    emitListChanged();
}

void ErrorHandler::forgetDestroyed(QObject *object)
{
    // Only the address is used: the object is already half destroyed.
    if (const NotificationKey key = m_keyOf.value(object, NoNotification); key != NoNotification && unlist(key))
        emitListChanged();
}

// For example, with A, B and C in place order, retiming C to a later time leaves its neighbours
// (B, none) unchanged, so only the model hears of it; retiming A past C changes both of A's
// neighbours and emits the change. The count is unchanged, so NotificationCountChanged is not
// sent.
void ErrorHandler::placeAnew(NotificationKey key)
{
    const auto previous = m_placeOf.constFind(key);
    AbstractNotification *notification = m_notifications.value(key);
    if (previous == m_placeOf.cend() || !notification)
        return;
    const NotificationPlace place = NotificationPlace::of(key, *notification);
    if (place == *previous)
        return;
    // Its neighbours tell whether the list's order changed at all: a repeat of the
    // newest message only moves its time.
    const auto neighbours = [this](const NotificationPlace &at) {
        const auto it = m_inOrder.constFind(at);
        return std::pair{it == m_inOrder.cbegin() ? nullptr : std::prev(it).value(),
                         std::next(it) == m_inOrder.cend() ? nullptr : std::next(it).value()};
    };
    const auto before = neighbours(*previous);
    m_inOrder.remove(*previous);
    m_inOrder.insert(place, notification);
    m_placeOf.insert(key, place);
    m_model->retimed(key, notification);
    if (neighbours(place) != before)
        emit NotificationListChanged();
}

// Both are emitted together, even when only the order changed.
void ErrorHandler::emitListChanged()
{
    emit NotificationListChanged();
    emit NotificationCountChanged();
}
