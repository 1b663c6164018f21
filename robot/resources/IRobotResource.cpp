/*
 * Holds the identity, group, name and creation time of a robot resource and moves them to and from
 * JSON. A plain resource refers to nothing but itself, so it answers the IRobotResourceOwner
 * queries with its own id and ignores ids handed to it; subclasses that hold references override
 * resolved() and those methods. fromJson reads every value first, then emits one change signal for
 * each field that actually differs.
 */
#include "IRobotResource.h"

#include "JsonReaders.h"
#include "RobotResourceDate.h"

#include <QJsonValue>

namespace {

const QLatin1String idKey("id");
const QLatin1String groupKey("group_id");
const QLatin1String nameKey("name");
const QLatin1String creationDateKey("creation_date");

} // namespace

IRobotResource::IRobotResource(RobotResourceType::ResourceType type, const QString &name, const QUuid &uuid,
                               const QUuid &group, const QDateTime &creationDate, QObject *parent)
    : IRobotResourceOwner(parent)
    , m_uuid(uuid)
    , m_group(group)
    , m_creationDate(creationDate)
    , m_name(name)
    , m_resourceType(type)
{
}

IRobotResource::~IRobotResource() = default;

void IRobotResource::setName(const QString &name)
{
    if (name == m_name)
        return;
    m_name = name;
    emit nameChanged();
}

// With no references of its own, being fully resolved is the same as being resolved.
bool IRobotResource::fullyResolved() const
{
    return resolved();
}

QList<RobotResourceId> IRobotResource::resources() const
{
    return {resourceId()};
}

QList<RobotResourceId> IRobotResource::unresolvedResources() const
{
    // For example, a subclass whose resolved() is false lists only its own id, such as
    // Path:<uuid>, as unresolved.
    if (resolved())
        return {};
    return {resourceId()};
}

void IRobotResource::updateResourceId(const RobotResourceId &, const RobotResourceId &) {}

void IRobotResource::resolveResource(const RobotResourceId &, ostrel::shared_qptr<QObject>) {}

RobotResourceId IRobotResource::resourceId() const
{
    return {m_resourceType, m_uuid};
}

bool IRobotResource::resolved() const
{
    return true;
}

void IRobotResource::fromJson(const JsonContext &context, const QJsonObject &json)
{
    JsonContext readerContext = context;
    // The readers work on a local copy, so nothing they do to the context reaches the caller's
    // const one.
    const QUuid uuid = ::fromJson<QUuid>(readerContext, json.value(idKey));
    // A resource without a group says so with null; it keeps the null UUID, so that
    // writing it back tells the robot the same.
    const QJsonValue groupValue = json.value(groupKey);
    const QUuid group = groupValue.isNull() ? QUuid() : ::fromJson<QUuid>(readerContext, groupValue);
    // A text that is no date gives an invalid QDateTime rather than an exception, so the resource
    // is still read, with an invalid date.
    const QDateTime creationDate = parseRobotResourceDate(::fromJson<QString>(readerContext,
                                                                              json.value(creationDateKey)));
    const QString name = ::fromJson<QString>(readerContext, json.value(nameKey));

    // The fields change only once all four reads have succeeded. A re-read of unchanged JSON emits
    // no signal.
    if (uuid != m_uuid) {
        m_uuid = uuid;
        emit uuidChanged();
    }
    if (group != m_group) {
        m_group = group;
        emit groupChanged();
    }
    if (creationDate != m_creationDate) {
        m_creationDate = creationDate;
        emit creationDateChanged();
    }
    if (name != m_name) {
        m_name = name;
        emit nameChanged();
    }
}

void IRobotResource::toJson(const JsonContext &, QJsonObject &json) const
{
    json.insert(idKey, m_uuid.toString(QUuid::WithBraces));
    json.insert(groupKey,
                m_group.isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue(m_group.toString(QUuid::WithBraces)));
    json.insert(nameKey, m_name);
    // Converted to UTC first, so 12:00 at UTC+2 is written as 10:00:00.000Z and reads back as the
    // same instant.
    json.insert(creationDateKey, m_creationDate.toUTC().toString(Qt::ISODateWithMs));
}
