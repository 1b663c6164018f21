/*
 * Calls the robot's job start and stop services through the rosbridge client, each with the
 * client's timeout. A response without success becomes a ServiceCallFailedException that carries
 * the robot's message. The QML methods wrap the futures in promises.
 */
#include "RobotJobInterface.h"

#include "JobMessages.h"
#include "RobotPromise.h"
#include "RosBridgeClient.h"

using namespace RobotMessages;

namespace {

void checkStarted(const StartJobResponse &response)
{
    if (!response.result.success)
        throw ServiceCallFailedException(response.result.message);
}

} // namespace

RobotJobInterface::RobotJobInterface(const QString &prefix, RosBridgeClient *client, QObject *parent)
    : QObject(parent)
    , m_client(client)
    , m_startService(prefix + QStringLiteral("/start"))
    , m_stopService(prefix + QStringLiteral("/stop"))
{
}

RobotJobInterface::~RobotJobInterface() = default;

QFuture<void> RobotJobInterface::startJobCpp(const QUuid &uuid)
{
    return m_client
        ->callService<StartJobResponse>(m_startService, StartJobRequest{uuid}, m_client->serviceCallTimeoutMs())
        .then(checkStarted);
}

QJSValue RobotJobInterface::startJob(const QUuid &uuid)
{
    return robotPromise(this, startJobCpp(uuid));
}

QFuture<void> RobotJobInterface::stopJobCpp()
{
    // Stop sends an empty request but reads the reply as a StartJobResponse, so the same success
    // check applies to it.
    return m_client->callService<StartJobResponse>(m_stopService, QJsonObject(), m_client->serviceCallTimeoutMs())
        .then(checkStarted);
}

QJSValue RobotJobInterface::stopJob()
{
    return robotPromise(this, stopJobCpp());
}
