#include "AddressSpaceCheck.h"
#include "CommandLine.h"
#include "DisplayCheck.h"
#include "LoggingHandler.h"
#include "MemorySetup.h"
#include "RenderingSetup.h"
#include "ShaderCache.h"
#include "StartupSteps.h"
#include "UriHandler.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDebug>

int main(int argc, char *argv[])
{
    // Until the log file opens, lines go to the console only, escaped as in the log: a
    // link handed over on the command line is logged before then.
    LoggingHandler::install(nullptr);

    // Read first, before the window system starts: help or a command line the program
    // does not take ends it here, also without a display, with nothing registered and
    // no window.
    const QStringList arguments = halvora::startup::commandLineArguments(argc, argv);
    const halvora::startup::CommandLine commandLine = halvora::startup::readCommandLine(arguments);
    if (const auto exitCode = halvora::startup::endIfAsked(commandLine))
        return *exitCode;

    // Without a display the window system would abort the process, and within too small
    // an address space the QML engine would crash: a link still goes to the running
    // instance, and otherwise the program says why it cannot start.
    QString refusal = halvora::startup::addressSpaceProblem(halvora::startup::addressSpaceLimit());
    if (refusal.isEmpty())
        refusal = halvora::startup::missingDisplay(arguments);
    if (!refusal.isEmpty()) {
        QCoreApplication application(argc, argv);
        return halvora::startup::refuseStart(commandLine.uri, refusal);
    }

    halvora::startup::prepareMemory();
    halvora::startup::prepareRendering();
    halvora::startup::chooseShaderCache();
    QApplication application(argc, argv);

    halvora::startup::checkUriSchemeRegistration();
    UriHandler guard(QLatin1String(halvora::startup::kUriScheme));

    if (commandLine.uri) {
        if (const auto exitCode = halvora::startup::handOverUri(guard, *commandLine.uri))
            return *exitCode; // another instance runs and took (or refused) the URI
    }
    // This process is the program: the starts that only answer or hand a link over
    // end above without a word of their own on the console.
    qDebug() << "Initializing application";

    QApplication::setApplicationName(QStringLiteral("Halvora Lab"));
    QApplication::setApplicationVersion(QStringLiteral("1.0"));
    QApplication::setOrganizationName(QStringLiteral("Ostrel"));
    QApplication::setOrganizationDomain(QStringLiteral(HALVORA_ORGANIZATION_DOMAIN));

    return halvora::startup::runApplication(application, guard);
}
