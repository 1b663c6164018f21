#include "StartupSteps.h"

#include "ShaderCache.h"

#include "ErrorHandler.h"
#include "LoggingHandler.h"
#include "NotificationMessage.h"
#include "ProgramEnd.h"
#include "QmlCacheFolder.h"
#include "RegularFile.h"
#include "RegularFileWriter.h"
#include "TerminationSignals.h"
#include "UriHandler.h"
#include "UriSchemeCheck.h"
#include "UriSchemeRegistry.h"
#include "main_Application.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>
#include <QDebug>

#include <cstdio>

namespace halvora::startup {

void checkUriSchemeRegistration()
{
    checkUriScheme(*UriSchemeRegistry::forThisDesktop(), QLatin1String(kUriScheme),
                   QCoreApplication::applicationFilePath(), uriSchemeHelperPath());
}

std::optional<int> handOverUri(UriHandler &guard, const QString &uri)
{
    const bool handled = guard.handleUriArgument(uri);
    if (!guard.handlesOwnLinks())
        return handled ? 0 : 1;
    // Nothing is connected to the guard yet: the link waits for the application object.
    qDebug() << "uri stored";
    guard.setPendingUri(QUrl(uri));
    return std::nullopt;
}

int refuseStart(const std::optional<QString> &uri, const QString &reason)
{
    if (uri) {
        UriHandler guard{QLatin1String(kUriScheme)};
        if (const auto exitCode = handOverUri(guard, *uri))
            return *exitCode;
        std::fprintf(stderr, "Halvora Lab cannot start: %s, and no running Halvora Lab took the link.\n",
                     qPrintable(reason));
        return 1;
    }
    std::fprintf(stderr, "Halvora Lab cannot start: %s.\n", qPrintable(reason));
    return 1;
}

void connectUriHandling(UriHandler &guard, main_Application &application)
{
    QObject::connect(&guard, &UriHandler::appCalled, &application, &main_Application::uriReceived);
    guard.announceRunningAlone();
    guard.deliverPendingUri();
}

QStringList userSettingsFiles()
{
    // The files QSettings reads for this user, named as QSettings names them, so that
    // none of them is opened before it is known to be a regular file: constructing a
    // QSettings reads them all, and a named pipe would keep the start waiting.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QString organization = QCoreApplication::organizationName();
    const QString application = organization + QLatin1Char('/') + QCoreApplication::applicationName();
    return {QFileInfo(folder + QLatin1Char('/') + application + QStringLiteral(".conf")).absoluteFilePath(),
            QFileInfo(folder + QLatin1Char('/') + organization + QStringLiteral(".conf")).absoluteFilePath()};
}

namespace {

QString setAsideIfUnreadable(const QString &path)
{
    const regularfile::Content content = regularfile::read(path, kMaximumSettingsSize);
    // Also one that is missing but cannot be written over (a link that leads nowhere):
    // the settings would be written where it leads.
    QString unwritable;
    const bool writable = !regularfile::writeTarget(path, &unwritable).isEmpty();
    if ((content.read() || content.missing) && writable)
        return {};
    const QString cause = content.error.isEmpty() ? unwritable : content.error;
    // Renamed, not removed: a link goes aside as a link, and the user may look at it.
    const QString aside = path + QStringLiteral(".unreadable-")
                          + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddhhmmss"));
    const bool moved = QFile::rename(path, aside);
    const QString notice = moved ? QStringLiteral("The settings file %1 was set aside as %2 (%3); the program "
                                                  "starts with its default settings.")
                                       .arg(path, aside, cause)
                                 : QStringLiteral("The settings file %1 cannot be read (%2) and could not be set "
                                                  "aside; settings are not kept.")
                                       .arg(path, cause);
    qWarning().noquote() << notice;
    return notice;
}

} // namespace

QStringList setAsideUnreadableSettings()
{
    QStringList notices;
    for (const QString &path : userSettingsFiles()) {
        if (const QString notice = setAsideIfUnreadable(path); !notice.isEmpty())
            notices << notice;
    }
    return notices;
}

int runApplication(QApplication &application, UriHandler &guard, const WhenLoaded &whenLoaded)
{
    QThread loggingThread;
    loggingThread.setObjectName(QStringLiteral("Logging"));
    LoggingHandler *logging = LoggingHandler::create(&loggingThread);
    loggingThread.start(QThread::InheritPriority);
    LoggingHandler::install(logging);
    const QStringList settingsNotices = setAsideUnreadableSettings();

    int exitCode = 1;
    programend::restart();
    halvora::qmlcache::useFolderOfThisBuild();
    {
        // The session is ending (a logout, a shutdown): nothing new starts from now on,
        // and the event loop ends after the events at hand, without asking the window
        // first: no one is there to answer its close question. The watcher outlives
        // the application object, so that a second signal while the program takes
        // itself apart (the desktop's, when the first seemed unheeded) cannot cut that
        // short and leave unfinished files behind.
        TerminationSignals termination;
        QObject::connect(&termination, &TerminationSignals::terminationRequested, &application, [](int signalNumber) {
            programend::begin();
            qInfo() << "Received signal" << signalNumber << "- closing Halvora Lab";
            QCoreApplication::exit(0);
        });
        QObject::connect(&application, &QCoreApplication::aboutToQuit, &termination, &programend::begin);

        main_Application app(nullptr, &application);
        for (const QString &notice : settingsNotices) {
            ErrorHandler::instance()->addNotification(new NotificationMessage(
                ErrorHandler::instance(), halvora::ErrorLevel::Warning, AbstractNotification::HalvoraLab,
                QStringLiteral("Settings set aside"), notice, QString(), QDateTime::currentDateTimeUtc()));
        }
        if (const QString notice = shaderCacheNotice(); !notice.isEmpty()) {
            qWarning().noquote() << notice;
            ErrorHandler::instance()->addNotification(new NotificationMessage(
                ErrorHandler::instance(), halvora::ErrorLevel::Warning, AbstractNotification::HalvoraLab,
                QStringLiteral("No room on the disk"), notice, QString(), QDateTime::currentDateTimeUtc()));
        }
        connectUriHandling(guard, app);

        if (app.load(main_Application::mainWindowUrl())) {
            const std::unique_ptr<QObject> session = whenLoaded ? whenLoaded(app) : nullptr;
            exitCode = QApplication::exec();
        }
        qDebug() << "Shutting down with exit code" << exitCode;
    }
    // The application object is gone first, so the lines its managers log while they
    // are torn down still reach the log file.
    LoggingHandler::stop(&loggingThread);
    return exitCode;
}

} // namespace halvora::startup
