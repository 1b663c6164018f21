#include "CommandLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

namespace halvora::startup {

namespace {

CommandLine refused(const QString &reason)
{
    CommandLine commandLine;
    commandLine.exitCode = 1;
    commandLine.error =
        QStringLiteral("%1: %2\nSee '%1 --help' for the options.\n").arg(QCoreApplication::applicationName(), reason);
    return commandLine;
}

} // namespace

CommandLine readCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Halvora Lab, for Zelto controller boards and robots. Started without options it opens its "
                       "window; a second start without --uri opens another window.\n"
                       "Binaries come in through the window (import dialog, drag and drop) or a halvora: link."));
    const QCommandLineOption helpOption(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                        QStringLiteral("Shows these options and ends."));
    const QCommandLineOption uriOption(
        QStringLiteral("uri"),
        QStringLiteral("URI to parse: a halvora: link, handed to the running instance when there is one."),
        QStringLiteral("uri"));
    parser.addOption(helpOption);
    parser.addOption(uriOption);

    if (!parser.parse(arguments))
        return refused(parser.errorText());
    if (parser.isSet(helpOption)) {
        CommandLine commandLine;
        commandLine.exitCode = 0;
        commandLine.output = parser.helpText();
        return commandLine;
    }
    // Files and links are taken only as a link's value: anything else would be
    // dropped without a word.
    if (const QStringList extra = parser.positionalArguments(); !extra.isEmpty())
        return refused(QStringLiteral("Unexpected argument '%1'; a link is given as --uri <link>.").arg(extra.first()));
    const QStringList uris = parser.values(uriOption);
    if (uris.size() > 1)
        return refused(QStringLiteral("The option '--uri' takes one link, not %1.").arg(uris.size()));

    CommandLine commandLine;
    if (!uris.isEmpty())
        commandLine.uri = uris.first();
    return commandLine;
}

std::optional<int> endIfAsked(const CommandLine &commandLine)
{
    if (!commandLine.output.isEmpty())
        std::fputs(qPrintable(commandLine.output), stdout);
    if (!commandLine.error.isEmpty())
        std::fputs(qPrintable(commandLine.error), stderr);
    return commandLine.exitCode;
}

} // namespace halvora::startup
