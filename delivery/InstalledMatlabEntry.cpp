/*
 * Holds one MATLAB installation's row state for the toolchain panel and passes its buttons to the
 * ToolchainHandler. A request from any row marks every row of its release busy. The handler's
 * reports then reach each row through progressUpdated, which keeps the message and error flag and
 * clears busy at progress 100. Only the release's first row shows those reports as a notification,
 * and only while the panel is hidden.
 */
#include "InstalledMatlabEntry.h"

#include "AbstractNotification.h"
#include "ErrorHandler.h"
#include "MatlabHelper.h"
#include "NotificationMessage.h"
#include "SemanticVersion.h"
#include "ToolchainHandler.h"

#include <QDateTime>
#include <QDir>

// matlabVersionNumber throws for a version text that is no release, so such an installation never
// becomes a row; "9.14" gives the readable "R2023a".
InstalledMatlabEntry::InstalledMatlabEntry(QObject *parent, ToolchainHandler *handler,
                                           const MatlabInstallation &installation)
    : QObject(parent)
    , m_matlabVersion(QString::fromLatin1(installation.version))
    , m_readableMatlabVersion(QString::fromLatin1(MatlabHelper::matlabVersionNumber(installation.version)))
    , m_program(installation.program)
    , m_handler(handler)
{
    m_toolchainVersion = QString::fromUtf8(handler->matlabHelper().toolchainVersions().value(installation.version));
}

QString InstalledMatlabEntry::folder() const
{
    // The program is <folder>/bin/matlab.
    return QDir::cleanPath(m_program + QStringLiteral("/../.."));
}

bool InstalledMatlabEntry::newVersionAvailable() const
{
    // A text that is no version (the latest not known, or an install that says
    // something else) is newer or older than nothing.
    const std::optional<SemanticVersion> installed = SemanticVersion::read(m_toolchainVersion);
    const std::optional<SemanticVersion> latest = SemanticVersion::read(m_latestToolchainVersion);
    if (!latest)
        return false;
    // Not installed, with a readable latest version, offers an install; installed with an
    // unreadable version never offers an update.
    return !isInstalled() || (installed && *installed < *latest);
}

QString InstalledMatlabEntry::toolchainText() const
{
    if (m_releaseRows.size() < 2)
        return m_toolchainVersion;
    const QString installed = isInstalled() ? m_toolchainVersion : QStringLiteral("none");
    if (m_releaseRows.size() == 2)
        return QStringLiteral("%1, one install for both %2 folders").arg(installed, m_readableMatlabVersion);
    // With three rows of R2023a and nothing installed: "none, one install for all 3 R2023a
    // folders".
    return QStringLiteral("%1, one install for all %2 %3 folders")
        .arg(installed)
        .arg(m_releaseRows.size())
        .arg(m_readableMatlabVersion);
}

void InstalledMatlabEntry::setReleaseRows(const QList<InstalledMatlabEntry *> &rows)
{
    m_releaseRows = rows;
    emit InstalledToolchainVersionChanged();
}

bool InstalledMatlabEntry::postsNotifications() const
{
    // Without release rows the row stands alone and posts its own notifications; otherwise only
    // the first of the list does.
    return m_releaseRows.isEmpty() || m_releaseRows.constFirst() == this;
}

QString InstalledMatlabEntry::installButtonText() const
{
    if (!isInstalled())
        return QStringLiteral("Install ") + m_latestToolchainVersion;
    if (newVersionAvailable())
        return QStringLiteral("Update to ") + m_latestToolchainVersion;
    return QStringLiteral("Reinstall");
}

void InstalledMatlabEntry::setToolchainVersion(const QString &version)
{
    m_toolchainVersion = version;
    emit InstalledToolchainVersionChanged();
}

void InstalledMatlabEntry::setLatestToolchainVersion(const QString &version)
{
    m_latestToolchainVersion = version;
    emit LatestToolchainVersionChanged();
}

void InstalledMatlabEntry::setPanelVisible(bool visible)
{
    m_panelVisible = visible;
    if (!visible) {
        // Hiding while a request runs posts the last message at once, unless the notification
        // under the current key is still there.
        if (m_busy && postsNotifications() && !ErrorHandler::instance()->notification(m_notificationKey))
            postProgressNotification(m_readableMsg);
    } else if (m_notificationKey != NoNotification) {
        removeProgressNotification();
    }
}

void InstalledMatlabEntry::startReleaseRequest(const QString &title)
{
    if (m_releaseRows.isEmpty()) {
        startRequest(title);
        return;
    }
    for (InstalledMatlabEntry *row : std::as_const(m_releaseRows))
        row->startRequest(title);
}

void InstalledMatlabEntry::startRequest(const QString &title)
{
    m_progressTitle = title;
    m_busy = true;
    m_errorHappened = false;
    // m_busy is cleared only by a report with progress 100; a new request clears the previous
    // error.
    emit ErrorHappenedChanged(false);
}

// A request of this release under way is waited for: MATLAB's reports could not
// tell a second one from it.
void InstalledMatlabEntry::install()
{
    // startReleaseRequest set every row of the release busy, so a press on any other of its rows
    // stops here too.
    if (m_busy)
        return;
    startReleaseRequest(QStringLiteral("Installing toolchain in MATLAB ") + m_readableMatlabVersion);
    m_handler->installToolchain(m_matlabVersion.toLatin1(), m_program);
}

void InstalledMatlabEntry::uninstall()
{
    // Nothing to remove: no request, so nothing to wait for either.
    if (m_busy || m_toolchainVersion.isEmpty())
        return;
    startReleaseRequest(QStringLiteral("Uninstalling toolchain from MATLAB ") + m_readableMatlabVersion);
    m_handler->uninstallToolchain(m_matlabVersion.toLatin1(), m_program);
}

bool InstalledMatlabEntry::waitsForDownload() const
{
    // True only while the latest report is the handler's download text; any later message ends it.
    return m_busy && m_readableMsg == QLatin1String(ToolchainHandler::kDownloadingText);
}

void InstalledMatlabEntry::cancel()
{
    if (waitsForDownload())
        m_handler->cancelDownload();
}

void InstalledMatlabEntry::progressUpdated(QString version, QString msg, int progress, bool isError)
{
    // Every entry hears every report.
    if (version != m_matlabVersion)
        return;
    m_readableMsg = msg;
    emit ReadableMsgChanged(msg);
    // While hidden, each report replaces the notification, since postProgressNotification removes
    // the previous one first; other rows of the release keep the message without posting.
    if (!m_panelVisible && postsNotifications())
        postProgressNotification(msg);
    m_errorHappened = isError;
    emit ErrorHappenedChanged(isError);
    // Progress 100 ends the request whether or not it failed; errorHappened keeps the outcome.
    if (progress == 100)
        m_busy = false;
}

void InstalledMatlabEntry::removeProgressNotification()
{
    if (m_notificationKey == NoNotification)
        return;
    // takeNotification hands the notification back from the ErrorHandler, and RequestDelete asks
    // for its deletion; the key is dropped even when nothing was taken.
    if (AbstractNotification *notification = ErrorHandler::instance()->takeNotification(m_notificationKey))
        emit notification->RequestDelete(notification);
    m_notificationKey = NoNotification;
}

void InstalledMatlabEntry::postProgressNotification(const QString &message)
{
    removeProgressNotification();
    auto *notification = new NotificationMessage(this, halvora::ErrorLevel::Info, AbstractNotification::HalvoraLab,
                                                 m_progressTitle, message, QString(), QDateTime::currentDateTimeUtc());
    m_notificationKey = ErrorHandler::instance()->addNotification(notification);
}
