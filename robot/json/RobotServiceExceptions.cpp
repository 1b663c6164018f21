/*
 * Implements the robot and service-call exceptions. Each one gives a fixed text from what(), and
 * raise() and clone() copy it by value, which is how QException lets a future carry it from the
 * thread that failed to the one that waits. ServiceCallFailedException is the only one whose text
 * can vary: built from a message, it reports that message; built from response values, it falls
 * back to a fixed text and keeps the values for the caller.
 */
#include "RobotServiceExceptions.h"

RobotNotConnectedException::~RobotNotConnectedException() = default;

const char *RobotNotConnectedException::what() const noexcept
{
    return "Robot is not connected";
}

void RobotNotConnectedException::raise() const
{
    // Throws a copy of the most-derived type, so an exception held through a QException base is
    // rethrown as its own class and catch clauses for that class still match.
    throw *this;
}

RobotNotConnectedException *RobotNotConnectedException::clone() const
{
    return new RobotNotConnectedException(*this);
}

ServiceCallTimeoutException::~ServiceCallTimeoutException() = default;

const char *ServiceCallTimeoutException::what() const noexcept
{
    return "Service call timed out";
}

void ServiceCallTimeoutException::raise() const
{
    throw *this;
}

ServiceCallTimeoutException *ServiceCallTimeoutException::clone() const
{
    return new ServiceCallTimeoutException(*this);
}

// Kept as UTF-8 bytes owned by the exception, so the pointer what() hands out stays valid as long
// as the exception does.
ServiceCallFailedException::ServiceCallFailedException(const QString &message)
    : m_message(message.toStdString())
{
}

ServiceCallFailedException::ServiceCallFailedException(const QJsonArray &values)
    : m_values(values)
{
}

ServiceCallFailedException::~ServiceCallFailedException() = default;

const char *ServiceCallFailedException::what() const noexcept
{
    // An empty message, as left by the QJsonArray constructor or given by a caller, falls back to
    // the generic text.
    return m_message.empty() ? "Service call failed" : m_message.c_str();
}

void ServiceCallFailedException::raise() const
{
    throw *this;
}

ServiceCallFailedException *ServiceCallFailedException::clone() const
{
    return new ServiceCallFailedException(*this);
}

ServiceCallMoreThanOneResponseException::ServiceCallMoreThanOneResponseException(const QJsonArray &values)
    : m_values(values)
{
}

ServiceCallMoreThanOneResponseException::~ServiceCallMoreThanOneResponseException() = default;

const char *ServiceCallMoreThanOneResponseException::what() const noexcept
{
    return "Service call received more than one response";
}

void ServiceCallMoreThanOneResponseException::raise() const
{
    throw *this;
}

ServiceCallMoreThanOneResponseException *ServiceCallMoreThanOneResponseException::clone() const
{
    return new ServiceCallMoreThanOneResponseException(*this);
}

RobotConnectionFailedException::~RobotConnectionFailedException() = default;

const char *RobotConnectionFailedException::what() const noexcept
{
    return "Robot connection failed";
}

void RobotConnectionFailedException::raise() const
{
    throw *this;
}

RobotConnectionFailedException *RobotConnectionFailedException::clone() const
{
    return new RobotConnectionFailedException(*this);
}
