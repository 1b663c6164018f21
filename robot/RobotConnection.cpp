/*
 * Builds one rosbridge robot connection. The constructor creates each service interface over a
 * single client, gives each its own ROS name prefix, parents each to the connection, and forwards
 * the client's status signal. Connect, disconnect and status go to the client through a guarded
 * pointer, so once the client is gone connect yields false, disconnect does nothing and status
 * reads Closed. The accessors hand out the owned interfaces.
 */
#include "RobotConnection.h"

#include "RobotMapResourceInterface.h"
#include "RobotResourceInterface.h"
#include "RosBridgeClient.h"

#include <QPromise>

const QString RobotConnection::NamePrefixes::pathResources =
    QStringLiteral("/autopilot/information_manager/resource/path");
const QString RobotConnection::NamePrefixes::areaResources =
    QStringLiteral("/autopilot/information_manager/resource/area");
const QString RobotConnection::NamePrefixes::jobResources =
    QStringLiteral("/autopilot/information_manager/resource/job");
const QString RobotConnection::NamePrefixes::artifactResources =
    QStringLiteral("/autopilot/information_manager/resource/artifact");
const QString RobotConnection::NamePrefixes::scheduleResources =
    QStringLiteral("/autopilot/information_manager/resource/schedule");
const QString RobotConnection::NamePrefixes::mapResources =
    QStringLiteral("/autopilot/information_manager/resource/map");
const QString RobotConnection::NamePrefixes::jobActions = QStringLiteral("/autopilot/information_manager/action/job");
// Path recording and telemetry share the bare prefix; path recording appends suffixes such as
// "/plan" or "/interface/record_path".
const QString RobotConnection::NamePrefixes::pathRecording = QStringLiteral("/autopilot");
const QString RobotConnection::NamePrefixes::telemetry = QStringLiteral("/autopilot");

// Every interface takes this as its parent, so Qt deletes them with the connection; they receive
// the raw client pointer and do not own it.
RobotConnection::RobotConnection(RosBridgeClient *client, QObject *parent)
    : IRobotConnection(parent)
    , m_client(client)
    , m_pathResources(new RobotResourceInterface(NamePrefixes::pathResources, RobotResourceType::Path, client, this))
    , m_jobResources(new RobotResourceInterface(NamePrefixes::jobResources, RobotResourceType::Job, client, this))
    , m_areaResources(new RobotResourceInterface(NamePrefixes::areaResources, RobotResourceType::Area, client, this))
    , m_artifactResources(new RobotResourceInterface(NamePrefixes::artifactResources, RobotResourceType::Artifact,
                                                     client, this))
    , m_scheduleResources(new RobotResourceInterface(NamePrefixes::scheduleResources, RobotResourceType::Schedule,
                                                     client, this))
    , m_mapResources(new RobotMapResourceInterface(NamePrefixes::mapResources, client, this))
    , m_jobs(new RobotJobInterface(NamePrefixes::jobActions, client, this))
    , m_pathRecording(new RobotPathRecordingInterface(NamePrefixes::pathRecording, client, this))
    , m_telemetry(new RobotTelemetryInterface(NamePrefixes::telemetry, client, this))
{
    // This connects signal to signal, so anyone listening to the connection hears each status
    // change of the client.
    QObject::connect(client, &RosBridgeClient::connectionStatusChanged, this,
                     &IRobotConnection::connectionStatusChanged);
}

RobotConnection::RobotConnection(QObject *parent)
    : RobotConnection(new RosBridgeClient(), parent)
{
    // The delegated constructor stored the unparented client; parenting it here makes the
    // connection delete it.
    m_client->setParent(this);
}

RobotConnection::~RobotConnection() = default;

QFuture<bool> RobotConnection::connectCpp(const QUrl &url)
{
    // When a borrowed client has been deleted, m_client reads null and the caller still gets a
    // finished future holding false.
    if (!m_client) {
        QPromise<bool> failed;
        failed.start();
        failed.addResult(false);
        failed.finish();
        return failed.future();
    }
    // A URL without a port falls back to defaultPort, 9090.
    return m_client->connect(url.host(QUrl::FullyDecoded), quint16(url.port(defaultPort)));
}

void RobotConnection::disconnect()
{
    if (m_client)
        m_client->disconnect();
}

RobotConnectionStatus::Status RobotConnection::status() const
{
    return m_client ? m_client->connectionStatus() : RobotConnectionStatus::Closed;
}

// This robot model reports neither its name nor its serial over rosbridge.
QString RobotConnection::name() const
{
    return QStringLiteral("Bexlin");
}

QString RobotConnection::serial() const
{
    // Every connection reports the same serial, so RobotManager::indexOf only ever finds the first
    // such row.
    return QStringLiteral("1");
}

IRobotResourceInterface *RobotConnection::pathResourceInterface() const
{
    return m_pathResources;
}

IRobotResourceInterface *RobotConnection::jobResourceInterface() const
{
    return m_jobResources;
}

IRobotResourceInterface *RobotConnection::areaResourceInterface() const
{
    return m_areaResources;
}

IRobotResourceInterface *RobotConnection::artifactResourceInterface() const
{
    return m_artifactResources;
}

IRobotResourceInterface *RobotConnection::scheduleResourceInterface() const
{
    return m_scheduleResources;
}

IRobotMapResourceInterface *RobotConnection::mapResourceInterface() const
{
    return m_mapResources;
}

// Map is returned through its base interface type; Unknown, Location and any number outside the
// enum give null.
IRobotResourceInterface *RobotConnection::resourceInterface(RobotResourceType::ResourceType type) const
{
    switch (type) {
    case RobotResourceType::Path:
        return m_pathResources;
    case RobotResourceType::Job:
        return m_jobResources;
    case RobotResourceType::Area:
        return m_areaResources;
    case RobotResourceType::Artifact:
        return m_artifactResources;
    case RobotResourceType::Schedule:
        return m_scheduleResources;
    case RobotResourceType::Map:
        return m_mapResources;
    case RobotResourceType::Unknown:
    case RobotResourceType::Location:
        break;
    }
    return nullptr;
}

RobotJobInterface *RobotConnection::jobInterface() const
{
    return m_jobs;
}

RobotPathRecordingInterface *RobotConnection::pathRecordingInterface() const
{
    return m_pathRecording;
}

RobotTelemetryInterface *RobotConnection::telemetryInterface() const
{
    return m_telemetry;
}
