#include "SoakProgram.h"

#include "LoggingHandler.h"
#include "SoakTour.h"
#include "StartupSteps.h"
#include "TerminationSignals.h"
#include "UriHandler.h"
#include "main_Application.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QQuickWindow>
#include <QThread>

int runSoakProgram(QApplication &application, const QString &picture, double timeScale)
{
    UriHandler guard(QLatin1String(halvora::startup::kUriScheme));
    QApplication::setApplicationVersion(QStringLiteral("1.0"));
    QApplication::setOrganizationDomain(QStringLiteral(HALVORA_ORGANIZATION_DOMAIN));

    QThread loggingThread;
    loggingThread.setObjectName(QStringLiteral("Logging"));
    LoggingHandler *logging = LoggingHandler::create(&loggingThread);
    loggingThread.start(QThread::InheritPriority);
    LoggingHandler::install(logging);

    int exitCode = 1;
    {
        main_Application app(nullptr, &application);
        halvora::startup::connectUriHandling(guard, app);

        TerminationSignals termination;
        QObject::connect(&termination, &TerminationSignals::terminationRequested, &application, [](int signalNumber) {
            qInfo() << "Received signal" << signalNumber << "- closing Halvora Lab";
            QApplication::quit();
        });

        if (app.load(main_Application::mainWindowUrl())) {
            SoakTour::Settings settings;
            settings.picture = picture;
            settings.exportFolder = QDir::temp().filePath(QStringLiteral("soak-export"));
            // A signal of the board simulator's model.
            settings.signal = QStringLiteral("sine");
            settings.timeScale = timeScale;
            SoakTour tour(app, qobject_cast<QQuickWindow *>(app.engine().rootObjects().constFirst()), settings);
            tour.start();
            exitCode = QApplication::exec();
        }
        qDebug() << "Shutting down with exit code" << exitCode;
    }
    LoggingHandler::stop(&loggingThread);
    return exitCode;
}
