/*
 * Drives path recording on the robot. Start, save and abort go to three services under the prefix,
 * while a subscription to the plan topic passes the growing path to QML as recordingProgressPath.
 * Starting replaces any subscription and clears the path; saving or aborting drops the
 * subscription but keeps the last path. Each QML method returns a promise over the matching Cpp
 * future.
 */
#include "RobotPathRecordingInterface.h"

#include "RobotPromise.h"
#include "RobotSubscription.h"
#include "RosBridgeClient.h"

using namespace RobotMessages;

RobotPathRecordingInterface::RobotPathRecordingInterface(const QString &prefix, RosBridgeClient *client,
                                                         QObject *parent)
    : QObject(parent)
    , m_client(client)
    , m_recordService(prefix + QStringLiteral("/interface/record_path"))
    , m_saveService(prefix + QStringLiteral("/interface/save_path"))
    , m_abortService(prefix + QStringLiteral("/interface/abort_record_path"))
    , m_planTopic(prefix + QStringLiteral("/plan"))
    , m_planType(QStringLiteral("nav_msgs/msg/Path"))
{
}

RobotPathRecordingInterface::~RobotPathRecordingInterface()
{
    // The plan subscription calls back into this object: it goes first.
    delete m_planSubscription.data();
}

QFuture<void> RobotPathRecordingInterface::startRecordingCpp(const bool &override)
{
    return m_client
        ->callService<GenericResponse>(m_recordService, RecordPathRequest{override}, m_client->serviceCallTimeoutMs())
        .then([](const GenericResponse &) {});
}

QJSValue RobotPathRecordingInterface::startRecording(bool override)
{
    // The path is cleared without emitting a change, so QML sees the empty path only when the next
    // plan message arrives.
    m_recordingProgressPath.clear();

    // The new handle is made before the old one goes, so the robot is not told to stop
    // publishing the plan in between; the old one delivers nothing from here on.
    RobotSubscription *previous = m_planSubscription.data();
    // The subscription is parented to this and delivers its messages to the lambda below.
    RobotSubscription *subscription = m_client->subscribe(m_planTopic, m_planType, this);
    m_planSubscription = subscription;
    const QPointer<RobotSubscription> self(subscription);
    subscription->onMessage(std::function<void(const NavPath &)>([this, self](const NavPath &path) {
        // self guards against a deleted subscription, and the identity check drops messages from
        // any handle that is no longer the current one, such as a message still pending when the
        // handle was replaced or cleared.
        if (self && self.data() == m_planSubscription.data())
            onPathMessage(path);
    }));
    if (previous)
        previous->deleteLater();

    // The subscription stays in place even if the service call fails.
    return robotPromise(this, startRecordingCpp(override));
}

QJSValue RobotPathRecordingInterface::startRecording()
{
    // Called with no argument from QML, recording starts with override set to false.
    return startRecording(false);
}

QFuture<QUuid> RobotPathRecordingInterface::saveRecordingCpp(const QString &name)
{
    // The reader of a GenericResponse fails the call when the robot reports no success.
    return m_client
        ->callService<SavePathResponse>(m_saveService, SavePathRequest{name}, m_client->serviceCallTimeoutMs())
        .then([](const SavePathResponse &response) { return response.uuid; });
}

QJSValue RobotPathRecordingInterface::saveRecording(const QString &name)
{
    // Watching stops at once, before the save reply arrives and whatever it reports.
    stopWatchingPlan();
    return robotPromise(this, saveRecordingCpp(name));
}

QFuture<void> RobotPathRecordingInterface::abortRecordingCpp()
{
    return m_client->callService<GenericResponse>(m_abortService, QJsonObject(), m_client->serviceCallTimeoutMs())
        .then([](const GenericResponse &) {});
}

QJSValue RobotPathRecordingInterface::abortRecording()
{
    stopWatchingPlan();
    return robotPromise(this, abortRecordingCpp());
}

void RobotPathRecordingInterface::onPathMessage(const NavPath &path)
{
    // Each message replaces the whole path with its poses; nothing is appended.
    m_recordingProgressPath = path.poses;
    emit recordingProgressPathChanged();
}

void RobotPathRecordingInterface::stopWatchingPlan()
{
    if (RobotSubscription *subscription = m_planSubscription.data()) {
        // Clearing the pointer before deleteLater makes the identity check in the message lambda
        // fail for anything still pending.
        m_planSubscription.clear();
        subscription->deleteLater();
    }
}
