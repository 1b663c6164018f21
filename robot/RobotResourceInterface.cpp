/*
 * Turns each resource operation into one service call on the robot, made through the
 * RosBridgeClient with that client's own timeout, and reshapes the typed response into the value
 * the caller wants. The long constructor builds every service name as the prefix, a slash and the
 * given name, and the short one passes get, set, update, delete and list. Each continuation checks
 * the response's result first, so a refused call reaches the caller as an exception in the
 * returned future rather than as a value.
 */
#include "RobotResourceInterface.h"

#include "ResourceMessages.h"
#include "RosBridgeClient.h"

using namespace RobotMessages;

namespace {

// A false success flag fails the call with the robot's message; a success whose
// resource text is unusable fails as malformed JSON rather than passing as empty.
void checkResult(const GenericResponse &result)
{
    if (!result.success)
        throw ServiceCallFailedException(result.message);
}

} // namespace

RobotResourceInterface::RobotResourceInterface(const QString &prefix, RobotResourceType::ResourceType type,
                                               RosBridgeClient *client, QObject *parent)
    : RobotResourceInterface(prefix, type, QStringLiteral("get"), QStringLiteral("set"), QStringLiteral("update"),
                             QStringLiteral("delete"), QStringLiteral("list"), client, parent)
{
}

// With prefix "p" and getName "get", m_getService becomes "p/get"; with an empty prefix it still
// becomes "/get", because the slash is always added.
RobotResourceInterface::RobotResourceInterface(const QString &prefix, RobotResourceType::ResourceType type,
                                               const QString &getName, const QString &setName,
                                               const QString &updateName, const QString &deleteName,
                                               const QString &listName, RosBridgeClient *client, QObject *parent)
    : IRobotResourceInterface(parent)
    , m_client(client)
    , m_type(type)
    , m_getService(prefix + QLatin1Char('/') + getName)
    , m_setService(prefix + QLatin1Char('/') + setName)
    , m_updateService(prefix + QLatin1Char('/') + updateName)
    , m_deleteService(prefix + QLatin1Char('/') + deleteName)
    , m_listService(prefix + QLatin1Char('/') + listName)
{
}

RobotResourceInterface::~RobotResourceInterface() = default;

// The continuations below capture nothing of this object: a call may finish after the
// interface is gone.

QFuture<QJsonObject> RobotResourceInterface::getResourceCpp(const QUuid &uuid)
{
    return m_client
        ->callService<GetResourceResponse>(m_getService, GetResourceRequest{uuid}, m_client->serviceCallTimeoutMs())
        .then([](const GetResourceResponse &response) {
            // The result flag is checked before the JSON state, so a refused call reports the
            // robot's own message even when its resource text is also unusable.
            checkResult(response.result);
            response.jsonState.check();
            return response.json;
        });
}

QFuture<QUuid> RobotResourceInterface::setResourceCpp(const QJsonObject &resource)
{
    return m_client
        ->callService<SetResourceResponse>(m_setService, SetResourceRequest{resource}, m_client->serviceCallTimeoutMs())
        .then([](const SetResourceResponse &response) {
            // The UUID comes from the robot's response, not from the resource that was sent.
            checkResult(response.result);
            return response.uuid;
        });
}

QFuture<void> RobotResourceInterface::removeResourceCpp(const QUuid &uuid)
{
    return m_client
        ->callService<DeleteResourceResponse>(m_deleteService, DeleteResourceRequest{uuid},
                                              m_client->serviceCallTimeoutMs())
        .then([](const DeleteResourceResponse &response) { checkResult(response.result); });
}

QFuture<QUuid> RobotResourceInterface::updateResourceCpp(const QJsonObject &resource)
{
    return m_client
        ->callService<UpdateResourceResponse>(m_updateService, UpdateResourceRequest{resource},
                                              m_client->serviceCallTimeoutMs())
        .then([](const UpdateResourceResponse &response) {
            checkResult(response.result);
            return response.uuid;
        });
}

QFuture<QList<RobotResourceInfo>> RobotResourceInterface::listResourcesCpp(const QUuid &group)
{
    return m_client
        ->callService<ListResourcesResponse>(m_listService, ListResourcesRequest{group},
                                             m_client->serviceCallTimeoutMs())
        .then([type = m_type](const ListResourcesResponse &response) {
            checkResult(response.result);
            response.jsonState.check();
            QList<RobotResourceInfo> resources;
            resources.reserve(response.resources.size());
            for (const ListResourcesEntry &entry : response.resources) {
                RobotResourceInfo info;
                info.uuid = entry.uuid;
                info.group = entry.group;
                info.name = entry.name;
                info.type = type;
                // The robot's creation date is what the caller sees as the last modification, and
                // the list keeps the order the robot sent.
                info.lastModified = entry.created_date;
                resources.append(info);
            }
            return resources;
        });
}
