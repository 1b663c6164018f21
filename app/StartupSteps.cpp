#include "StartupSteps.h"

#include "LoggingHandler.h"
#include "TerminationSignals.h"
#include "UriHandler.h"
#include "UriSchemeCheck.h"
#include "UriSchemeRegistry.h"
#include "main_Application.h"

#include <QApplication>
#include <QCoreApplication>
#include <QThread>
#include <QDebug>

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

void connectUriHandling(UriHandler &guard, main_Application &application)
{
    QObject::connect(&guard, &UriHandler::appCalled, &application, &main_Application::uriReceived);
    guard.announceRunningAlone();
    guard.deliverPendingUri();
}

int runApplication(QApplication &application, UriHandler &guard, const WhenLoaded &whenLoaded)
{
    QThread loggingThread;
    loggingThread.setObjectName(QStringLiteral("Logging"));
    LoggingHandler *logging = LoggingHandler::create(&loggingThread);
    loggingThread.start(QThread::InheritPriority);
    LoggingHandler::install(logging);

    int exitCode = 1;
    {
        main_Application app(nullptr, &application);
        connectUriHandling(guard, app);

        TerminationSignals termination;
        QObject::connect(&termination, &TerminationSignals::terminationRequested, &application, [](int signalNumber) {
            qInfo() << "Received signal" << signalNumber << "- closing Halvora Lab";
            QApplication::quit();
        });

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
