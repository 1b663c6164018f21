/*
 * Keeps the list model of open robot connections. connectCpp makes a connection through the
 * factory and starts its attempt; on success addConnection appends a row and watches the
 * connection's status. Each later status change is handled in a queued call, which removes the row
 * once the connection reads Closed and keeps the active index on the same robot. A failed attempt
 * throws RobotConnectionFailedException into the returned future.
 */
#include "RobotManager.h"

#include "QObjectDeleter.h"
#include "RobotConnection.h"
#include "RobotServiceExceptions.h"

#include <QJSEngine>

#include <algorithm>

RobotManager::RobotManager(QObject *parent)
    : RobotManager(&RobotManager::createConnection, parent)
{
}

RobotManager::RobotManager(ConnectionFactory factory, QObject *parent)
    : IRobotManager(parent)
    , m_connectionFactory(std::move(factory))
{
}

RobotManager::~RobotManager() = default;

std::shared_ptr<IRobotConnection> RobotManager::createConnection(QJSEngine *engine)
{
    // The connection is deleted through ostrel::QObjectDeleter when the last shared owner goes;
    // CppOwnership keeps the JS engine from deleting it while C++ owns it.
    std::shared_ptr<IRobotConnection> connection(new RobotConnection(), ostrel::QObjectDeleter());
    if (engine)
        QJSEngine::setObjectOwnership(connection.get(), QJSEngine::CppOwnership);
    return connection;
}

QFuture<std::shared_ptr<IRobotConnection>> RobotManager::connectCpp(const QUrl &url)
{
    // qjsEngine(this) is null when the manager has no engine; the default factory then skips the
    // ownership call.
    std::shared_ptr<IRobotConnection> connection = m_connectionFactory(qjsEngine(this));
    // The step runs where the attempt finishes; a manager that has gone by then lists
    // nothing, and the caller still gets the connection it asked for.
    return connection->connectCpp(url).then([manager = QPointer<RobotManager>(this), connection](bool connected) {
        if (!manager) {
            if (!connected)
                throw RobotConnectionFailedException();
            return connection;
        }
        return manager->addConnection(connected, connection);
    });
}

std::shared_ptr<IRobotConnection> RobotManager::addConnection(bool connected,
                                                              std::shared_ptr<IRobotConnection> connection)
{
    if (!connected)
        throw RobotConnectionFailedException();

    // A new row always goes at the end, and the size before the push is its index, e.g. with 2
    // rows it is row 2.
    const int row = size();
    beginInsertRows(QModelIndex(), row, row);
    // Queued: the row goes in a later turn, after everyone else saw the status change.
    // The watch holds the connection weakly and ends with this manager.
    QObject::connect(
        connection.get(), &IRobotConnection::connectionStatusChanged, this,
        [this, watched = std::weak_ptr<IRobotConnection>(connection)] { onConnectionStatusChanged(watched); },
        Qt::QueuedConnection);
    m_connections.push_back(connection);
    emit sizeChanged();
    endInsertRows();
    emit connectionAdded(connection->serial(), connection);

    // Only the first connection into an empty list becomes active; later ones leave the active
    // index alone.
    if (size() == 1)
        setActiveIndex(0);
    return connection;
}

void RobotManager::onConnectionStatusChanged(const std::weak_ptr<IRobotConnection> &watched)
{
    const std::shared_ptr<IRobotConnection> connection = watched.lock();
    if (!connection)
        return;
    const auto found = std::find(m_connections.begin(), m_connections.end(), connection);
    if (found == m_connections.end())
        return;
    // Every status other than Closed keeps the row, Error included.
    if (connection->status() != RobotConnectionStatus::Closed)
        return;

    const int row = int(found - m_connections.begin());
    // The active index is cleared before the removal, so it never points at a row that is being
    // removed.
    if (row == activeIndex())
        setActiveIndex(-1);

    // Calls that are already queued still run, but they no longer find the connection in the list
    // and return.
    QObject::disconnect(connection.get(), &IRobotConnection::connectionStatusChanged, this, nullptr);
    beginRemoveRows(QModelIndex(), row, row);
    m_connections.erase(found);
    // The active connection stays the same robot: a row before it moves it up by one.
    if (row < activeIndex())
        shiftActiveIndex(activeIndex() - 1);
    emit sizeChanged();
    endRemoveRows();
    emit connectionRemoved(connection->serial());
}

std::shared_ptr<IRobotConnection> RobotManager::getConnectionAtCpp(int index) const
{
    // An index out of range gives an empty shared pointer rather than throwing.
    if (index < 0 || index >= size())
        return {};
    return m_connections[std::size_t(index)];
}

int RobotManager::size() const
{
    return int(m_connections.size());
}

int RobotManager::indexOf(const QString &serial) const
{
    for (std::size_t row = 0; row < m_connections.size(); ++row) {
        // This is a linear scan that returns the first match, so among equal serials the later
        // rows are never found.
        if (m_connections[row]->serial() == serial)
            return int(row);
    }
    return -1;
}

QJSValue RobotManager::connectToHost(const QString &hostname)
{
    QUrl url;
    // DecodedMode takes the hostname as plain text; the URL has no port, so RobotConnection falls
    // back to 9090.
    url.setHost(hostname, QUrl::DecodedMode);
    url.setScheme(QStringLiteral("ws"));
    return connect(url);
}
