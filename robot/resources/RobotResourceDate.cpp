/*
 * Parses resource dates, taking a text without a zone as UTC rather than local time.
 */
#include "RobotResourceDate.h"

QDateTime parseRobotResourceDate(const QString &text)
{
    QDateTime dateTime = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (dateTime.isValid() && dateTime.timeSpec() == Qt::LocalTime)
        dateTime.setTimeSpec(Qt::UTC);
    return dateTime;
}
