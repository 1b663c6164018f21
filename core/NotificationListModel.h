#pragma once

#include "AbstractNotification.h"
#include "NotificationPlace.h"

#include <QAbstractListModel>
#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <chrono>

// The rows the notification views show: the notifications of an ErrorHandler, in the
// order of their times (NotificationPlace: the oldest first), each under the role
// "entry". A notification whose time moves leaves its row and enters at its new place.
//
// The handler reports each notification that enters or leaves its list; the rows
// follow on a later turn of the event loop, all changes since the last update at
// once, and at most every kUpdateInterval. A burst of posts thus costs the views one
// removal and one insertion per update, and a notification that enters and leaves
// between two updates never reaches them. A notification that leaves may be deleted
// before its row goes; the row then holds null until the update.
class NotificationListModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    enum Role { EntryRole = Qt::UserRole + 1 };
    static constexpr std::chrono::milliseconds kUpdateInterval{100};

    explicit NotificationListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The notification in a row, or null.
    Q_INVOKABLE AbstractNotification *at(int row) const;
    // True while a modal notification is among the rows.
    Q_INVOKABLE bool hasModal() const { return m_modalRows > 0; }

    void listed(NotificationKey key, AbstractNotification *notification);
    void unlisted(NotificationKey key);
    // Its time moved: it takes the place of its new time.
    void retimed(NotificationKey key, AbstractNotification *notification);
    void cleared();
    // Brings the rows up to date now (the model's timer calls it).
    void update();

signals:
    void countChanged();

private:
    struct Row
    {
        NotificationPlace place;
        QPointer<AbstractNotification> notification;
        bool modal = false;
    };

    void scheduleUpdate();
    void removeLeaving();
    void insertEntering();

    QList<Row> m_rows;
    // Entered, not yet among the rows, in the order of their places.
    QList<Row> m_entering;
    // The places of the rows and of those entering, by key.
    QHash<NotificationKey, NotificationPlace> m_shownAt;
    QHash<NotificationKey, NotificationPlace> m_enteringAt;
    // Rows whose notification has left.
    QSet<NotificationKey> m_leaving;
    bool m_cleared = false;
    int m_modalRows = 0;
    QTimer m_updateTimer;
    QElapsedTimer m_sinceUpdate;
};
