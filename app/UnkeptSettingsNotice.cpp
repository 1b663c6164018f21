/*
 * Watches, through an event filter on the application object, the update events that QSettings
 * objects of one file receive. For each matching object it queues a check that runs after that
 * event has written the changes. On the first access error it logs a warning and posts a
 * notification whose cause is worked out from the state of the file and its folder. Once m_told is
 * set, every later event and check returns at once, so the user is told only once.
 */
#include "UnkeptSettingsNotice.h"

#include "AbstractNotification.h"
#include "ErrorHandler.h"
#include "Halvora.h"
#include "ShownText.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QPointer>
#include <QSettings>

#include <utility>

UnkeptSettingsNotice::UnkeptSettingsNotice(QString settingsFile, QObject *parent)
    : QObject(parent)
    , m_settingsFile(std::move(settingsFile))
{
    // A filter on the application object sees the events of every object in this thread, so
    // QSettings objects made later are watched too.
    QCoreApplication::instance()->installEventFilter(this);
}

UnkeptSettingsNotice::~UnkeptSettingsNotice()
{
    // The application object may already be gone when this object is destroyed after it; then
    // there is nothing to remove the filter from.
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

bool UnkeptSettingsNotice::eventFilter(QObject *watched, QEvent *event)
{
    if (m_told || event->type() != QEvent::UpdateRequest)
        return false;
    auto *settings = qobject_cast<QSettings *>(watched);
    // An update request of any other object, or of a QSettings of another file, passes untouched.
    if (!settings || settings->fileName() != m_settingsFile)
        return false;
    // The event writes the changes once this filter lets it through.
    QMetaObject::invokeMethod(
        this, [this, settings = QPointer<QSettings>(settings)] { checkWritten(settings); }, Qt::QueuedConnection);
    // The event is never consumed: the QSettings must still handle it to write its changes.
    return false;
}

void UnkeptSettingsNotice::checkWritten(QSettings *settings)
{
    // The QPointer reads null when the QSettings was deleted before the queued call ran.
    if (m_told || !settings || settings->status() != QSettings::AccessError)
        return;
    m_told = true;
    const QString message = tr("The settings file %1 cannot be written (%2). Changes to the settings last only until "
                               "the program ends.")
                                .arg(ShownText::name(QDir::toNativeSeparators(m_settingsFile)), cause());
    qWarning().noquote() << message;
    ErrorHandler::instance()->addMessage(halvora::ErrorLevel::Warning, AbstractNotification::HalvoraLab,
                                         tr("Settings not kept"), message, QString(), QDateTime::currentDateTimeUtc());
}

QString UnkeptSettingsNotice::cause() const
{
    const QFileInfo file(m_settingsFile);
    // The causes are tried from file to folder: an existing read-only file, then a missing folder,
    // then a folder that cannot be written, else the general cause.
    if (file.exists() && !file.isWritable())
        return tr("the file is read-only");
    const QFileInfo folder(file.absolutePath());
    if (!folder.isDir())
        return tr("its folder %1 cannot be made")
            .arg(ShownText::name(QDir::toNativeSeparators(folder.absoluteFilePath())));
    if (!folder.isWritable())
        return tr("its folder %1 cannot be written")
            .arg(ShownText::name(QDir::toNativeSeparators(folder.absoluteFilePath())));
    return tr("writing it failed");
}
