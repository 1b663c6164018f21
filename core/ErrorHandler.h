#pragma once

#include "AbstractNotification.h"
#include "NotificationKey.h"
#include "NotificationListModel.h"
#include "NotificationPlace.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QMultiHash>
#include <QObject>

#include <atomic>
#include <map>

using NotificationList = QList<AbstractNotification *>;

// The process-wide list of notifications the user sees (QML: "Notifications").
// Entries are kept under rising keys (the first is 1; keys are never reused) and
// listed in the order of their times, the oldest first, those of one time in the
// order they were added (NotificationPlace); one whose time moves, as a repeated
// message's does, moves in the list with it while its key stays. Every listed notification is a child of the handler
// and is deleted (deferred) when it leaves the list, except through takeNotification().
//
// The handler lives on the main thread. addMessage() and addNotification() may be
// called from any thread: from another thread the post is handed to the main thread
// and listed there a moment later, under the key returned at once (a message that
// turns out to repeat a listed one only moves that one's time, and its returned key
// stays unused). A notification posted from another thread must belong to that
// thread and have no parent but the one addNotification() replaces; it is moved to
// the main thread, so drive it by signals from then on. Lookups (notification(),
// takeNotification()) belong to the main thread.
//
// The list holds at most Capacity notifications: beyond it the ones that arrived first
// (a repeat arrives anew) leave first, whatever time they show, so that the newest is
// never the one dropped; modal ones only when no other is left. One that leaves is
// deleted. Posters that drive a notification of theirs look it up by its
// key, or hold it in a QPointer.
//
// Views show the list through model, which follows it row by row and takes a burst
// of new notifications in at once; notificationList is the list as a whole, made
// anew on every read.
class ErrorHandler : public QObject
{
    Q_OBJECT
    Q_PROPERTY(NotificationList notificationList READ getNotificationList NOTIFY NotificationListChanged)
    Q_PROPERTY(quint32 notificationCount READ getNotificationCount NOTIFY NotificationCountChanged)
    Q_PROPERTY(NotificationListModel *model READ model CONSTANT)

public:
    static constexpr int Capacity = 500;

    // The program's one list, made on first use and moved to the main thread.
    static ErrorHandler *instance();

    // A list of its own, for tests, which may make it hold fewer; the program uses
    // instance().
    explicit ErrorHandler(QObject *parent = nullptr, int capacity = Capacity);

    // Lists a text notification and returns its key. When an equal one is listed
    // already, only that one's time moves to time and its key is returned.
    // A level beyond Info is refused with NoNotification.
    NotificationKey addMessage(halvora::ErrorLevel level, AbstractNotification::ErrorSource source,
                               const QString &title, const QString &message, const QString &origin,
                               const QDateTime &time);

    // Takes over a notification built by the caller (it becomes the handler's child)
    // and returns its key, or NoNotification when it is refused (it is then deleted).
    NotificationKey addNotification(AbstractNotification *notification);

    // Takes the entry out of the list without deleting it; null when the key is not listed.
    // The notification stays the handler's child: its RequestDelete still deletes it.
    AbstractNotification *takeNotification(NotificationKey key);

    // The listed notification under key, or null.
    AbstractNotification *notification(NotificationKey key) const;
    // The keys go on after last, as after a long run's posts; for tests.
    void continueKeysAfter(NotificationKey last) { m_lastKey = last; }

    NotificationList getNotificationList() const;
    quint32 getNotificationCount() const;
    NotificationListModel *model() const { return m_model; }

public slots:
    void clearNotifications();

signals:
    void NotificationListChanged();
    void NotificationCountChanged();

private slots:
    void removeFromList(NotificationKey key);
    void removeFromListByPtr(AbstractNotification *self);

private:
    bool onOwnThread() const;
    static bool levelAccepted(const AbstractNotification *notification);
    NotificationKey nextKey();
    NotificationKey postFromOtherThread(AbstractNotification *notification, bool mergeWithEqual);
    // Lists it, or merges it into an equal listed one and returns that one's key.
    NotificationKey mergeOrInsert(AbstractNotification *notification, NotificationKey key);
    NotificationKey insertNotification(AbstractNotification *notification, NotificationKey key);
    // Records that the listed notification arrived now.
    void arrive(NotificationKey key);
    // newest: the notification that just arrived, which stays.
    void dropBeyondCapacity(NotificationKey newest);
    // Takes the entry out of the list and its indexes; null when the key is not listed.
    AbstractNotification *unlist(NotificationKey key);
    // Files the listed notification under its current contents for the merge lookup.
    void indexContents(NotificationKey key);
    void forgetDestroyed(QObject *object);
    // Moves the listed notification to the place of its new time.
    void placeAnew(NotificationKey key);
    void emitListChanged();

    const int m_capacity;
    std::atomic<NotificationKey> m_lastKey{NoNotification};
    // The listed notifications' keys in the order they arrived, and when each did.
    std::map<quint64, NotificationKey> m_keyByArrival;
    QHash<NotificationKey, quint64> m_arrivalOf;
    quint64 m_arrivals = 0;
    NotificationListModel *const m_model = new NotificationListModel(this);
    QMap<NotificationKey, AbstractNotification *> m_notifications;
    // The listed notifications in list order, and where each stands.
    QMap<NotificationPlace, AbstractNotification *> m_inOrder;
    QHash<NotificationKey, NotificationPlace> m_placeOf;
    // The keys of the listed notifications by object, and by the hash of what makes
    // two of them equal, so that neither a merge nor a removal walks the list.
    QHash<const QObject *, NotificationKey> m_keyOf;
    QMultiHash<size_t, NotificationKey> m_keysByContents;
    QHash<NotificationKey, size_t> m_contentsOf;
};
