/*
 * Converts the resource service messages to and from JSON. Requests write either a braced UUID or
 * the resource as compact JSON text under "json". Responses read "result" through GenericResponse
 * and then their own fields. EmbeddedJson::read parses an embedded "json" text without throwing
 * and records any problem in a state kept on the response, and check() later turns that state into
 * the matching exception.
 */
#include "ResourceMessages.h"

#include "JsonException.h"
#include "JsonReaders.h"
#include "RobotResourceDate.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace RobotMessages {

namespace {

// These keys are shared by several messages; "json" is also the key named in the type errors that
// check() throws.
const QLatin1String jsonKey("json");
const QLatin1String resultKey("result");
const QLatin1String uuidKey("uuid");

QString compactText(const QJsonObject &object)
{
    // Compact output keeps the embedded text on one line with no indentation.
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString bracedText(const QUuid &uuid)
{
    // Produces text in the form {xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}.
    return uuid.toString(QUuid::WithBraces);
}

// The "result" of a resource response, read before anything that depends on it.
GenericResponse readResult(JsonContext &context, const QJsonObject &object)
{
    // An absent "result" key hands an Undefined value to GenericResponse::fromJson.
    return GenericResponse::fromJson(context, object.value(resultKey));
}

} // namespace

QJsonValue EmbeddedJson::read(const QJsonValue &field, QJsonValue::Type expected, EmbeddedJson *state)
{
    *state = EmbeddedJson();
    state->expected = expected;
    // found starts as the field's own type, which is what check() reports for NotText.
    state->found = field.type();
    // Each failure returns Undefined, so the caller's toObject() or toArray() yields an empty
    // container.
    if (field.isUndefined()) {
        state->problem = Problem::Missing;
        return QJsonValue(QJsonValue::Undefined);
    }
    if (!field.isString()) {
        state->problem = Problem::NotText;
        return QJsonValue(QJsonValue::Undefined);
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(field.toString().toUtf8(), &error);
    // Text that fails to parse, or that gives a null document, counts as NotJson.
    if (error.error != QJsonParseError::NoError || document.isNull()) {
        state->problem = Problem::NotJson;
        return QJsonValue(QJsonValue::Undefined);
    }
    // A non-null document holds an array or an object, so found becomes one of these two.
    state->found = document.isArray() ? QJsonValue::Array : QJsonValue::Object;
    // For example, the text "{}" read where an Array is expected stops here with found set to
    // Object.
    if (state->found != expected) {
        state->problem = Problem::WrongKind;
        return QJsonValue(QJsonValue::Undefined);
    }
    if (document.isArray())
        return document.array();
    return document.object();
}

void EmbeddedJson::check() const
{
    switch (problem) {
    case Problem::None:
        return;
    case Problem::Missing:
        // Missing maps to the generic undefined exception, which carries no key or type.
        throw JsonUndefinedException();
    case Problem::NotText:
        // NotText reports the field's actual type against the String it should have been.
        throw JsonInvalidTypeException(jsonKey, found, QJsonValue::String);
    case Problem::NotJson:
        // NotJson carries only a description of the text that was expected.
        throw JsonInvalidTypeException(expected == QJsonValue::Array ? QStringLiteral("JSON array text")
                                                                     : QStringLiteral("JSON object text"));
    case Problem::WrongKind:
        throw JsonInvalidTypeException(jsonKey, found, expected);
    }
}

QJsonObject GetResourceRequest::toJson(JsonContext &) const
{
    // The request is {"uuid": "{...}"}; the JsonContext is not used.
    return {{uuidKey, bracedText(uuid)}};
}

GetResourceResponse GetResourceResponse::fromJson(JsonContext &context, const QJsonValue &value)
{
    const QJsonObject object = value.toObject();
    GetResourceResponse response;
    // The embedded read never throws: on a problem json stays an empty object and jsonState holds
    // the reason.
    response.json = EmbeddedJson::read(object.value(jsonKey), QJsonValue::Object, &response.jsonState).toObject();
    response.result = readResult(context, object);
    return response;
}

QJsonObject SetResourceRequest::toJson(JsonContext &) const
{
    // The object goes out as a string, not as a nested object, e.g. {"json": "{\"a\":1}"}.
    return {{jsonKey, compactText(json)}};
}

SetResourceResponse SetResourceResponse::fromJson(JsonContext &context, const QJsonValue &value)
{
    const QJsonObject object = value.toObject();
    SetResourceResponse response;
    response.result = readResult(context, object);
    // The :: prefix selects the global fromJson template reader, not this struct's static
    // fromJson.
    response.uuid = ::fromJson<QUuid>(context, object.value(uuidKey));
    return response;
}

QJsonObject UpdateResourceRequest::toJson(JsonContext &) const
{
    return {{jsonKey, compactText(json)}};
}

UpdateResourceResponse UpdateResourceResponse::fromJson(JsonContext &context, const QJsonValue &value)
{
    const QJsonObject object = value.toObject();
    UpdateResourceResponse response;
    response.result = readResult(context, object);
    response.uuid = ::fromJson<QUuid>(context, object.value(uuidKey));
    return response;
}

QJsonObject DeleteResourceRequest::toJson(JsonContext &) const
{
    return {{uuidKey, bracedText(uuid)}};
}

DeleteResourceResponse DeleteResourceResponse::fromJson(JsonContext &context, const QJsonValue &value)
{
    DeleteResourceResponse response;
    response.result = readResult(context, value.toObject());
    return response;
}

QJsonObject ListResourcesRequest::toJson(JsonContext &) const
{
    // A null group sends {} with no "group" key at all.
    if (group.isNull())
        return {};
    return {{QLatin1String("group"), bracedText(group)}};
}

ListResourcesEntry ListResourcesEntry::fromJson(JsonContext &context, const QJsonValue &value)
{
    const QJsonObject object = value.toObject();
    ListResourcesEntry entry;
    const QJsonValue group = object.value(QLatin1String("group_id"));
    // Only an explicit null becomes a null QUuid; a missing key is Undefined, not null, so it goes
    // to the QUuid reader.
    entry.group = group.isNull() ? QUuid() : ::fromJson<QUuid>(context, group);
    entry.name = ::fromJson<QString>(context, object.value(QLatin1String("name")));
    entry.uuid = ::fromJson<QUuid>(context, object.value(QLatin1String("id")));
    // The date is read as a string first and then turned into a QDateTime by
    // parseRobotResourceDate.
    entry.created_date = parseRobotResourceDate(::fromJson<QString>(context,
                                                                    object.value(QLatin1String("creation_date"))));
    return entry;
}

ListResourcesResponse ListResourcesResponse::fromJson(JsonContext &context, const QJsonValue &value)
{
    const QJsonObject object = value.toObject();
    ListResourcesResponse response;
    response.result = readResult(context, object);
    const QJsonArray entries =
        EmbeddedJson::read(object.value(jsonKey), QJsonValue::Array, &response.jsonState).toArray();
    response.resources.reserve(entries.size());
    // Each element goes through ListResourcesEntry::fromJson; an element that is not an object is
    // read there as an empty object.
    for (const QJsonValue entry : entries)
        response.resources.append(ListResourcesEntry::fromJson(context, entry));
    return response;
}

} // namespace RobotMessages
