#include "CommandLine.h"
#include "LoggingHandler.h"
#include "MemorySetup.h"
#include "RenderingSetup.h"
#include "StartupSteps.h"
#include "UriHandler.h"

#include <QApplication>
#include <QDebug>

int main(int argc, char *argv[])
{
    // Until the log file opens, lines go to the console only, escaped as in the log: a
    // link handed over on the command line is logged before then.
    LoggingHandler::install(nullptr);
    qDebug() << "Initializing application";

    // Read first, before the window system starts: help or a command line the program
    // does not take ends it here, also without a display, with nothing registered and
    // no window.
    const halvora::startup::CommandLine commandLine =
        halvora::startup::readCommandLine(halvora::startup::commandLineArguments(argc, argv));
    if (const auto exitCode = halvora::startup::endIfAsked(commandLine))
        return *exitCode;

    halvora::startup::prepareMemory();
    halvora::startup::prepareRendering();
    QApplication application(argc, argv);

    halvora::startup::checkUriSchemeRegistration();
    UriHandler guard(QLatin1String(halvora::startup::kUriScheme));

    if (commandLine.uri) {
        if (const auto exitCode = halvora::startup::handOverUri(guard, *commandLine.uri))
            return *exitCode; // another instance runs and took (or refused) the URI
    }

    QApplication::setApplicationName(QStringLiteral("Halvora Lab"));
    QApplication::setApplicationVersion(QStringLiteral("1.0"));
    QApplication::setOrganizationName(QStringLiteral("Ostrel"));
    QApplication::setOrganizationDomain(QStringLiteral(HALVORA_ORGANIZATION_DOMAIN));

    return halvora::startup::runApplication(application, guard);
}
