#include "LoggingHandler.h"
#include "RenderingSetup.h"
#include "StartupSteps.h"
#include "UriHandler.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDebug>

int main(int argc, char *argv[])
{
    // Until the log file opens, lines go to the console only, escaped as in the log: a
    // link handed over on the command line is logged before then.
    LoggingHandler::install(nullptr);
    qDebug() << "Initializing application";
    halvora::startup::prepareRendering();

    QApplication application(argc, argv);

    halvora::startup::checkUriSchemeRegistration();
    UriHandler guard(QLatin1String(halvora::startup::kUriScheme));

    QCommandLineParser parser;
    const QCommandLineOption uriOption(QStringLiteral("uri"), QStringLiteral("URI to parse"), QStringLiteral("uri"));
    parser.addOption(uriOption);
    parser.process(application);

    if (parser.isSet(uriOption)) {
        if (const auto exitCode = halvora::startup::handOverUri(guard, parser.value(uriOption)))
            return *exitCode; // another instance runs and took (or refused) the URI
    }

    QApplication::setApplicationName(QStringLiteral("Halvora Lab"));
    QApplication::setApplicationVersion(QStringLiteral("1.0"));
    QApplication::setOrganizationName(QStringLiteral("Ostrel"));
    QApplication::setOrganizationDomain(QStringLiteral(HALVORA_ORGANIZATION_DOMAIN));

    return halvora::startup::runApplication(application, guard);
}
