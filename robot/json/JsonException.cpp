/*
 * Builds the JSON error exceptions. Each one stores its text once as UTF-8, so what() hands out a
 * pointer that stays valid as long as the exception does. Every class overrides raise and clone,
 * so an exception held in a future and thrown again keeps its own class instead of being cut down
 * to JsonException. jsonTypeName supplies the words that the type-mismatch texts use.
 */
#include "JsonException.h"

#include <QObject>

JsonException::JsonException(const QString &message)
    : m_message(message.toUtf8())
{
}

JsonException::~JsonException() = default;

const char *JsonException::what() const noexcept
{
    return m_message.constData();
}

void JsonException::raise() const
{
    // Throws a copy whose static type is JsonException, which is why each subclass repeats this
    // override.
    throw *this;
}

JsonException *JsonException::clone() const
{
    // The caller owns the returned heap copy.
    return new JsonException(*this);
}

JsonInvalidTypeException::JsonInvalidTypeException()
    : JsonException(QObject::tr("Invalid type for json value."))
{
}

JsonInvalidTypeException::JsonInvalidTypeException(const QString &typeName)
    : JsonException(QObject::tr("Could not parse JSON value as type \"%1\"").arg(typeName))
{
}

// Gives text such as: Invalid type "string" for json value "x". Expected "number".
JsonInvalidTypeException::JsonInvalidTypeException(const QString &key, QJsonValue::Type found,
                                                   QJsonValue::Type expected)
    : JsonException(QObject::tr("Invalid type \"%1\" for json value \"%2\". Expected \"%3\"")
                        .arg(jsonTypeName(found), key, jsonTypeName(expected)))
{
}

JsonInvalidTypeException::JsonInvalidTypeException(QJsonValue::Type found, QJsonValue::Type expected)
    : JsonException(QObject::tr("Invalid type \"%1\" for json value. Expected \"%2\"")
                        .arg(jsonTypeName(found), jsonTypeName(expected)))
{
}

JsonInvalidTypeException::~JsonInvalidTypeException() = default;

void JsonInvalidTypeException::raise() const
{
    throw *this;
}

JsonInvalidTypeException *JsonInvalidTypeException::clone() const
{
    return new JsonInvalidTypeException(*this);
}

JsonUndefinedException::JsonUndefinedException()
    : JsonException(QStringLiteral("Missing expected json value"))
{
}

JsonUndefinedException::~JsonUndefinedException() = default;

void JsonUndefinedException::raise() const
{
    throw *this;
}

JsonUndefinedException *JsonUndefinedException::clone() const
{
    return new JsonUndefinedException(*this);
}

QString jsonTypeName(QJsonValue::Type type)
{
    switch (type) {
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return QStringLiteral("boolean");
    case QJsonValue::Double:
        return QStringLiteral("number");
    case QJsonValue::String:
        return QStringLiteral("string");
    case QJsonValue::Array:
        return QStringLiteral("array");
    case QJsonValue::Object:
        return QStringLiteral("object");
    // Undefined, and any value outside the enum, fall through to the text below.
    case QJsonValue::Undefined:
        break;
    }
    return QStringLiteral("undefined");
}
