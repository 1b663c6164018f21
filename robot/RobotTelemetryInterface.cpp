/*
 * Keeps the robot's telemetry in step with three topics: the estimated pose as odometry, the
 * coordinate system info and the system status. Each time the client reports Connected,
 * onConnectionStatusChanged drops any old handles and subscribes anew through watch, which passes
 * each decoded message to a member handler only while its handle is still the one held; any other
 * status only drops them. The handlers compare each message with the stored values, store it, and
 * emit a change signal only for the parts that differ. The coordinate system is a child
 * CoordinateConverter that each info message replaces.
 */
#include "RobotTelemetryInterface.h"

#include "CoordinateConverter.h"
#include "LocalRelativeCoordinateConverter.h"
#include "LocalTangentPlaneCoordinateConverter.h"
#include "RobotSubscription.h"
#include "RosBridgeClient.h"
#include "UTMCoordinateConverter.h"

#include <QGeoCoordinate>

#include <cstring>
#include <functional>

using namespace RobotMessages;

namespace {

// Position as doubles, orientation as floats; the covariances as bytes unless they
// share their storage.
bool poseDiffers(const PoseWithCovariance &a, const PoseWithCovariance &b)
{
    // The comparison is exact: a move of any size on any axis counts, and a NaN coordinate makes
    // every message differ.
    if (a.position.x != b.position.x || a.position.y != b.position.y || a.position.z != b.position.z)
        return true;
    if (a.orientation.scalar() != b.orientation.scalar() || a.orientation.x() != b.orientation.x()
        || a.orientation.y() != b.orientation.y() || a.orientation.z() != b.orientation.z())
        return true;
    if (a.covariance.size() != b.covariance.size())
        return true;
    // Shared storage means equal data, so the byte compare is skipped, and two empty lists have
    // nothing to compare. Comparing bytes treats two NaNs with the same bits as equal and +0
    // against -0 as different, unlike twistDiffers.
    if (a.covariance.isSharedWith(b.covariance) || a.covariance.isEmpty())
        return false;
    // size is an element count, so 36 covariance values compare as 288 bytes.
    return std::memcmp(a.covariance.constData(), b.covariance.constData(), sizeof(double) * a.covariance.size()) != 0;
}

// Every component as a float, the covariances element by element (a NaN always
// differs).
bool twistDiffers(const TwistWithCovariance &a, const TwistWithCovariance &b)
{
    // Linear and angular components are checked in the same pass; the first mismatch ends the
    // comparison.
    for (int i = 0; i < 3; ++i) {
        if (a.linearVelocity[i] != b.linearVelocity[i] || a.angularVelocity[i] != b.angularVelocity[i])
            return true;
    }
    if (a.covariance.size() != b.covariance.size())
        return true;
    for (qsizetype i = 0; i < a.covariance.size(); ++i) {
        if (a.covariance.at(i) != b.covariance.at(i))
            return true;
    }
    return false;
}

} // namespace

RobotTelemetryInterface::RobotTelemetryInterface(const QString &prefix, RosBridgeClient *client, QObject *parent)
    : QObject(parent)
    , m_client(client)
    , m_poseTopic(prefix + QStringLiteral("/estimated_pose"))
    , m_coordinateSystemTopic(prefix + QStringLiteral("/coordinate_system"))
    , m_systemStatusTopic(prefix + QStringLiteral("/interface/system_status"))
    , m_poseType(QStringLiteral("nav_msgs/msg/Odometry"))
    , m_coordinateSystemType(QStringLiteral("autonomy_msgs/msg/CoordinateSystemInfo"))
    , m_systemStatusType(QStringLiteral("autopilot_msgs/msg/SystemStatus"))
{
    // Nothing is subscribed in the constructor; the first subscriptions come with the next
    // connectionStatusChanged that reports Connected.
    QObject::connect(m_client, &RosBridgeClient::connectionStatusChanged, this,
                     &RobotTelemetryInterface::onConnectionStatusChanged);
}

RobotTelemetryInterface::~RobotTelemetryInterface()
{
    // The subscriptions call back into this object: they go first.
    delete m_poseSubscription.data();
    delete m_coordinateSystemSubscription.data();
    delete m_systemStatusSubscription.data();
}

CoordinateConverter *RobotTelemetryInterface::coordinateSystem() const
{
    return m_coordinateSystem.data();
}

void RobotTelemetryInterface::onConnectionStatusChanged()
{
    // For any status but Connected, the handles go and the stored values stay as they are.
    if (m_client->connectionStatus() != RobotConnectionStatus::Connected) {
        dropSubscriptions();
        return;
    }
    // Handles from an earlier connection would deliver every message twice.
    dropSubscriptions();
    // Each QPointer is passed by address, so the callback can compare itself against whatever is
    // held when a message is delivered, not against what was held at subscription time.
    m_poseSubscription = watch<Odometry>(m_poseTopic, m_poseType, &m_poseSubscription,
                                         &RobotTelemetryInterface::onOdometry);
    m_coordinateSystemSubscription = watch<OldCoordinateSystemInfo>(m_coordinateSystemTopic, m_coordinateSystemType,
                                                                    &m_coordinateSystemSubscription,
                                                                    &RobotTelemetryInterface::onCoordinateSystemInfo);
    m_systemStatusSubscription = watch<SystemStatus>(m_systemStatusTopic, m_systemStatusType,
                                                     &m_systemStatusSubscription,
                                                     &RobotTelemetryInterface::onSystemStatus);
}

template<class Message>
RobotSubscription *RobotTelemetryInterface::watch(const QString &topic, const QString &type,
                                                  QPointer<RobotSubscription> *held,
                                                  void (RobotTelemetryInterface::*handler)(const Message &))
{
    // The handle is a child of this object, so it also goes when this object is destroyed.
    RobotSubscription *subscription = m_client->subscribe(topic, type, this);
    const QPointer<RobotSubscription> self(subscription);
    // self turns null once the handle is deleted, and held->data() stops matching as soon as
    // dropSubscriptions clears the pointer, even before deleteLater has run.
    subscription->onMessage(std::function<void(const Message &)>([this, self, held, handler](const Message &message) {
        // Only the handle that is held speaks for the topic.
        if (self && self.data() == held->data())
            (this->*handler)(message);
    }));
    return subscription;
}

void RobotTelemetryInterface::dropSubscriptions()
{
    // Later, not now: this may run inside one of their deliveries. Once dropped, they
    // no longer pass anything on (see watch).
    for (QPointer<RobotSubscription> *held :
         {&m_poseSubscription, &m_coordinateSystemSubscription, &m_systemStatusSubscription}) {
        if (RobotSubscription *subscription = held->data())
            subscription->deleteLater();
        // The pointer is cleared at once, so messages still delivered to the old handle fail the
        // check in watch.
        held->clear();
    }
}

void RobotTelemetryInterface::onOdometry(const Odometry &odometry)
{
    // Both comparisons run before either value is stored, so each signal compares this message
    // with the previous one.
    const bool poseChange = poseDiffers(odometry.pose, m_pose);
    const bool twistChange = twistDiffers(odometry.twist, m_twist);
    m_pose = odometry.pose;
    m_twist = odometry.twist;
    if (poseChange)
        emit poseChanged();
    if (twistChange)
        emit twistChanged();
}

void RobotTelemetryInterface::onCoordinateSystemInfo(const OldCoordinateSystemInfo &info)
{
    CoordinateConverter *converter = nullptr;
    // An unknown type leaves converter null: the property becomes null, and the old converter is
    // still deleted.
    switch (info.type) {
    case OldCoordinateSystemInfo::LocalRelative:
        converter = new LocalRelativeCoordinateConverter(QUuid(), this);
        break;
    case OldCoordinateSystemInfo::LocalTangentPlane:
        converter = new LocalTangentPlaneCoordinateConverter(
            QGeoCoordinate(info.latitude, info.longitude, info.altitude), this);
        break;
    case OldCoordinateSystemInfo::Utm:
        converter = new UTMCoordinateConverter(Coordinate{info.x_offset, info.y_offset, info.z_offset}, info.zone,
                                               info.north, this);
        break;
    default:
        break;
    }
    CoordinateConverter *previous = m_coordinateSystem.data();
    // A new converter is a new object, so every info message of a known type emits
    // coordinateSystemChanged even when its contents are unchanged; two unknown types in a row
    // stay null and emit nothing.
    m_coordinateSystem = converter;
    // QML may still hold the one it read until it has seen the change.
    if (previous)
        previous->deleteLater();
    if (converter != previous)
        emit coordinateSystemChanged();
}

void RobotTelemetryInterface::onSystemStatus(const SystemStatus &status)
{
    // m_positionAccuracy is kept as an int, so any value the robot sends is stored and is cast to
    // the enum only when positionAccuracy is read.
    const bool operationalChange = status.is_operational != m_operationalStatus;
    const bool behaviorChange = status.behavior_status != m_behaviorStatus;
    const bool accuracyChange = status.position_accuracy_status != m_positionAccuracy;
    m_operationalStatus = status.is_operational;
    m_behaviorStatus = status.behavior_status;
    m_positionAccuracy = status.position_accuracy_status;
    if (operationalChange)
        emit operationalStatusChanged();
    if (behaviorChange)
        emit behaviorStatusChanged();
    if (accuracyChange)
        emit positionAccuracyChanged();
}
