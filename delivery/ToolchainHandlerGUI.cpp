/*
 * Builds the toolchain panel around a ToolchainHandler it owns, with one InstalledMatlabEntry for
 * each MATLAB installation the helper lists that the entry accepts. Entries that share a MATLAB
 * version are each given the full list of those rows. The handler's version and
 * installed-toolchain signals are queued and then passed to every entry. Progress reports go to
 * every row of the reported version: directly when they come from the main thread, and through a
 * blocking queued connection when they come from the worker. The destructor stops the handler's
 * worker before the handler and the entries are torn down.
 */
#include "ToolchainHandlerGUI.h"

#include "InstalledMatlabEntry.h"
#include "VersionControl.h"

#include <QCoreApplication>
#include <QDebug>

#include <stdexcept>

ToolchainHandlerGUI::ToolchainHandlerGUI(QObject *parent)
    : ToolchainHandlerGUI(parent, ToolchainHandler::Settings())
{
}

ToolchainHandlerGUI::ToolchainHandlerGUI(QObject *parent, ToolchainHandler::Settings settings)
    : QObject(parent)
    , m_handler(std::make_unique<ToolchainHandler>(nullptr, std::move(settings)))
{
    connect(m_handler.get(), &ToolchainHandler::VersionInfoAvailable, this,
            &ToolchainHandlerGUI::latestToolchainVersionAvailable, Qt::QueuedConnection);
    connect(m_handler.get(), &ToolchainHandler::InstalledToolchainsChanged, this,
            &ToolchainHandlerGUI::installedToolchainsUpdated, Qt::QueuedConnection);

    const QList<MatlabInstallation> installations = m_handler->matlabHelper().installations();
    for (const MatlabInstallation &installation : installations) {
        // An installation that the entry constructor rejects with std::invalid_argument is logged
        // and left out, so the panel has no row for it.
        try {
            m_installedMatlabs.append(new InstalledMatlabEntry(this, m_handler.get(), installation));
        } catch (const std::invalid_argument &error) {
            qDebug() << error.what();
        }
    }
    // This runs only after every entry exists, so each entry receives the complete list of rows
    // that share its version.
    for (InstalledMatlabEntry *entry : std::as_const(m_installedMatlabs))
        entry->setReleaseRows(rowsOf(entry->matlabVersion()));
    connect(m_handler.get(), &ToolchainHandler::InstallProgressUpdated, this, &ToolchainHandlerGUI::deliverProgress,
            Qt::DirectConnection);
    // The worker's emission waits until the main thread has run deliverProgress, so the worker
    // stays blocked while the main thread processes no events.
    connect(m_handler.get(), &ToolchainHandler::InstallProgressUpdatedFromThread, this,
            &ToolchainHandlerGUI::deliverProgress, Qt::BlockingQueuedConnection);
    emit InstalledMatlabsChanged(m_installedMatlabs);
    // The version information may have loaded before the panel was made.
    m_handler->queryToolchainVersion();
}

ToolchainHandlerGUI::~ToolchainHandlerGUI()
{
    // A worker waiting for an entry to take its report is let go by dropping the
    // report: the main thread will not come back to deliver it.
    m_handler->stop([this] { QCoreApplication::removePostedEvents(this, QEvent::MetaCall); });
}

// Scans the entries in creation order and compares versions as exact strings.
QList<InstalledMatlabEntry *> ToolchainHandlerGUI::rowsOf(const QString &matlabVersion) const
{
    QList<InstalledMatlabEntry *> rows;
    for (InstalledMatlabEntry *entry : std::as_const(m_installedMatlabs)) {
        if (entry->matlabVersion() == matlabVersion)
            rows.append(entry);
    }
    return rows;
}

void ToolchainHandlerGUI::deliverProgress(const QString &version, const QString &msg, int progress, bool isError)
{
    // A report for a version that has no row reaches no entry and is dropped.
    for (InstalledMatlabEntry *entry : rowsOf(version))
        entry->progressUpdated(version, msg, progress, isError);
}

// Through each release's first row, so that its rows show the request.
void ToolchainHandlerGUI::updateAllMatlabs()
{
    // This records the versions already asked, so each MATLAB version is installed once, through
    // its first row, even when several installations share it.
    QStringList asked;
    for (InstalledMatlabEntry *entry : std::as_const(m_installedMatlabs)) {
        if (!asked.contains(entry->matlabVersion())) {
            asked.append(entry->matlabVersion());
            entry->install();
        }
    }
}

void ToolchainHandlerGUI::installToolchainUriReceived(QString version, QString msg, int progress, int flags,
                                                      bool isUninstall)
{
    // The handler keys versions by byte array, so the texts are passed on as UTF-8.
    m_handler->handleInstallUri(version.toUtf8(), msg.toUtf8(), progress, flags, isUninstall);
}

void ToolchainHandlerGUI::setVisibility(bool isVisible)
{
    for (InstalledMatlabEntry *entry : std::as_const(m_installedMatlabs))
        entry->setPanelVisible(isVisible);
}

void ToolchainHandlerGUI::latestToolchainVersionAvailable()
{
    // The latest version is read from the version information on every call.
    const QString latest =
        m_handler->versionControl()->latestComponentVersion(QLatin1String(ToolchainHandler::kComponent));
    for (InstalledMatlabEntry *entry : std::as_const(m_installedMatlabs))
        entry->setLatestToolchainVersion(latest);
}

void ToolchainHandlerGUI::installedToolchainsUpdated()
{
    const QMap<QByteArray, QByteArray> installed = m_handler->matlabHelper().toolchainVersions();
    for (InstalledMatlabEntry *entry : std::as_const(m_installedMatlabs))
        entry->setToolchainVersion(QString::fromUtf8(installed.value(entry->matlabVersion().toLatin1())));
}
