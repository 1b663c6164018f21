#include "AbstractNotification.h"

#include "LoggingHandler.h"

#include <QDebug>
#include <QMetaType>

AbstractNotification::AbstractNotification(QObject *parent, Type type, halvora::ErrorLevel level, ErrorSource source,
                                           const QString &title, const QString &message, const QString &origin,
                                           const QDateTime &time)
    : QObject(parent)
    , m_type(type)
    , m_level(level)
    , m_source(source)
    , m_title(title)
    , m_message(message)
    , m_time(time)
    , m_origin(origin)
{
    qRegisterMetaType<halvora::ErrorLevel>("ErrorLevel");
    qRegisterMetaType<AbstractNotification::Type>("Type");
    qRegisterMetaType<AbstractNotification::ErrorSource>("ErrorSource");

    // Every notification reaches the log as well, so a report shows what the user saw.
    // It is logged under its origin (a board's serial number), so that a burst from one
    // board is summed up as that board's.
    if (level != halvora::ErrorLevel::CriticalError && level != halvora::ErrorLevel::Error
        && level != halvora::ErrorLevel::Warning)
        return;
    const QByteArray category = origin.isEmpty() ? QByteArray("default") : origin.toUtf8();
    const QMessageLogger logger(nullptr, 0, nullptr, category.constData());
    // A long message is cut here already, with its own length noted, so that a flood
    // of long ones costs no copies of what the log leaves out. It is not escaped here:
    // the log escapes the whole line.
    const QString head = QLatin1Char('[') + title + QLatin1String("] ");
    const qsizetype room = LoggingHandler::MaxMessageChars - LogLineText::shownLength(head) - LogLineText::CutNoteChars;
    const bool cut = room > 0 && head.size() + message.size() > LoggingHandler::MaxMessageChars;
    const QString text = head + (cut ? LogLineText::cutBeforeEscaping(message, room) : message);
    if (level == halvora::ErrorLevel::Warning)
        logger.warning().noquote() << text;
    else
        logger.critical().noquote() << text;
}

void AbstractNotification::setTitleText(const QString &text, bool updateTime)
{
    m_title = text;
    emit titleTextChanged(m_title);
    if (updateTime)
        changeFiredTime();
}

void AbstractNotification::setMessageText(const QString &text, bool updateTime)
{
    m_message = text;
    emit messageTextChanged(m_message);
    if (updateTime)
        changeFiredTime();
}

void AbstractNotification::setModal(bool modal)
{
    m_modal = modal;
}

void AbstractNotification::deleteSelf()
{
    emit RequestDelete(this);
}

bool AbstractNotification::operator==(const AbstractNotification &other) const
{
    return m_level == other.m_level && m_source == other.m_source && m_title == other.m_title
           && m_message == other.m_message && m_origin == other.m_origin;
}

void AbstractNotification::changeTitleTextSlot(const QString &newText)
{
    setTitleText(newText, true);
}

void AbstractNotification::changeMessageTextSlot(const QString &newText)
{
    setMessageText(newText, true);
}

void AbstractNotification::changeFiredTime(const QDateTime &dateTime)
{
    m_time = dateTime;
    emit firedTimeChanged(m_time);
}

void AbstractNotification::changeFiredTime()
{
    changeFiredTime(QDateTime::currentDateTimeUtc());
}

void AbstractNotification::setExpanded(bool expanded)
{
    m_expanded = expanded;
    emit expandedChanged();
}
