#pragma once

#include <QObject>

namespace RobotMessages {

// Carries the robot's position accuracy levels to QML.
class PositionAccuracy : public QObject
{
    Q_OBJECT

public:
    enum PositionAccuracyEnum {
        Unknown = 0,
        Inaccurate = 1,
        Position_ok = 2,
        Orientation_ok = 3,
    };
    Q_ENUM(PositionAccuracyEnum)

    explicit PositionAccuracy(QObject *parent = nullptr);
    ~PositionAccuracy() override;
};

} // namespace RobotMessages
