/*
 * Runs the program through the shared startup path with the single-instance guard on its URI
 * scheme. The setup callback builds and starts a SoakTour on the main window, then returns it,
 * which passes its ownership to runApplication.
 */
#include "SoakProgram.h"

#include "SoakTour.h"
#include "StartupSteps.h"
#include "UriHandler.h"
#include "main_Application.h"

#include <QApplication>
#include <QDir>
#include <QQuickWindow>

#include <memory>

int runSoakProgram(QApplication &application, const QString &picture, double timeScale)
{
    UriHandler guard(QLatin1String(halvora::startup::kUriScheme));
    QApplication::setApplicationVersion(QStringLiteral("1.0"));
    QApplication::setOrganizationDomain(QStringLiteral(HALVORA_ORGANIZATION_DOMAIN));

    return halvora::startup::runApplication(application, guard, [&](main_Application &app) {
        SoakTour::Settings settings;
        settings.picture = picture;
        settings.exportFolder = QDir::temp().filePath(QStringLiteral("soak-export"));
        // A signal of the board simulator's model.
        settings.signal = QStringLiteral("sine");
        settings.timeScale = timeScale;
        // Null when the first root object is not a QQuickWindow; the tour's first step then waits
        // until its limit and fails.
        auto tour = std::make_unique<SoakTour>(app,
                                               qobject_cast<QQuickWindow *>(app.engine().rootObjects().constFirst()),
                                               settings);
        tour->start();
        return tour;
    });
}
