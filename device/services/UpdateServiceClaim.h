#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>

// Who uploads to a board through its update service. A board takes one upload at a
// time: a new one would make it abandon the one in progress without a word to the
// host. So a firmware update and a model upload claim the service before they start
// (and keep it while they wait for the board to open the service) and give it back
// once their upload has ended; while one holds it, a claim of another is refused, and
// the refused one tells its user which upload holds the board. What the service
// reports belongs to the holder alone. The board keeps one claim for as long as it
// lives, whether its service is open or not. Main thread only.
class UpdateServiceClaim : public QObject
{
    Q_OBJECT

public:
    enum Use {
        Free = 0,
        ModelUpload = 1,
        FirmwareUpdate = 2, // the board's firmware or a firmware file chosen by hand
    };
    Q_ENUM(Use)

    explicit UpdateServiceClaim(QObject *parent = nullptr);

    // True when the service was free or is held by holder already; holder then holds it
    // for use. A holder that is destroyed gives the service back.
    bool claim(const QObject *holder, Use use);
    // holder gives the service back; nothing happens when it does not hold it.
    void release(const QObject *holder);
    bool isHeldBy(const QObject *holder) const;
    // What the service is held for; Free when nobody holds it.
    Use use() const;

signals:
    void changed(UpdateServiceClaim::Use use);

private:
    void drop();

    QPointer<const QObject> m_holder;
    Use m_use = Free;
    QMetaObject::Connection m_holderGone;
};
