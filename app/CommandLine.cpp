#include "CommandLine.h"

#include "LogLineText.h"

#include <QCommandLineParser>
#include <QFileInfo>

#include <cstdio>

namespace halvora::startup {

namespace {

// An argument echoed in a refusal: escaped as the log escapes it, so that it cannot
// drive the terminal, and cut to what a reader takes in at a glance.
constexpr qsizetype kShownArgumentChars = 120;
// Unknown options named one by one; the rest are counted.
constexpr qsizetype kNamedUnknownOptions = 3;

QString shown(const QString &argument)
{
    return LogLineText::cut(argument, kShownArgumentChars);
}

QString programName(const QStringList &arguments)
{
    const QString name = arguments.isEmpty() ? QString() : QFileInfo(arguments.first()).fileName();
    return name.isEmpty() ? QStringLiteral("halvora-lab") : shown(name);
}

CommandLine refused(const QStringList &arguments, const QString &reason)
{
    CommandLine commandLine;
    commandLine.exitCode = 1;
    commandLine.error =
        QStringLiteral("%1: %2\nSee '%1 --help' for the options.\n").arg(programName(arguments), reason);
    return commandLine;
}

QString unknownOptions(const QStringList &names)
{
    if (names.size() == 1)
        return QStringLiteral("Unknown option '%1'.").arg(shown(names.first()));
    QStringList named;
    for (const QString &name : names.first(qMin(names.size(), kNamedUnknownOptions)))
        named += QLatin1Char('\'') + shown(name) + QLatin1Char('\'');
    QString text = QStringLiteral("Unknown options: %1").arg(named.join(QStringLiteral(", ")));
    if (names.size() > kNamedUnknownOptions)
        text += QStringLiteral(" and %1 more").arg(names.size() - kNamedUnknownOptions);
    return text + QLatin1Char('.');
}

// The parser's own refusals name only options it knows, but its text is escaped all
// the same.
QString parserError(const QCommandLineParser &parser)
{
    if (const QStringList names = parser.unknownOptionNames(); !names.isEmpty())
        return unknownOptions(names);
    return LogLineText::cut(parser.errorText(), 4 * kShownArgumentChars);
}

// Without an application object the parser names no program in its usage line.
QString helpText(const QCommandLineParser &parser, const QStringList &arguments)
{
    QString text = parser.helpText();
    const qsizetype lineEnd = text.indexOf(QLatin1Char('\n'));
    const QString usage = QStringLiteral("Usage: %1 [options]").arg(programName(arguments));
    return lineEnd < 0 ? usage + QLatin1Char('\n') : usage + text.sliced(lineEnd);
}

// The options the window system takes for itself when it starts (Qt's own, given
// with one dash or two): they are not the program's to refuse.
QStringList withoutWindowSystemOptions(const QStringList &arguments)
{
    static const QStringList withValue = {QStringLiteral("platform"),        QStringLiteral("platformpluginpath"),
                                          QStringLiteral("platformtheme"),   QStringLiteral("plugin"),
                                          QStringLiteral("qwindowgeometry"), QStringLiteral("qwindowicon"),
                                          QStringLiteral("qwindowtitle"),    QStringLiteral("session"),
                                          QStringLiteral("display"),         QStringLiteral("style"),
                                          QStringLiteral("stylesheet")};
    static const QStringList alone = {QStringLiteral("reverse"), QStringLiteral("widgetcount")};
    QStringList kept;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (i == 0 || !argument.startsWith(QLatin1Char('-')) || argument == QLatin1String("--")) {
            kept += argument;
            continue;
        }
        QString name = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
        if (name.startsWith(QLatin1String("qmljsdebugger=")))
            continue;
        const qsizetype assign = name.indexOf(QLatin1Char('='));
        if (assign >= 0 && withValue.contains(name.first(assign)))
            continue;
        if (withValue.contains(name)) {
            ++i; // and its value
            continue;
        }
        if (!alone.contains(name))
            kept += argument;
    }
    return kept;
}

} // namespace

QStringList commandLineArguments(int argc, const char *const argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments += QString::fromLocal8Bit(argv[i]);
    return arguments;
}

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

    if (!parser.parse(withoutWindowSystemOptions(arguments)))
        return refused(arguments, parserError(parser));
    if (parser.isSet(helpOption)) {
        CommandLine commandLine;
        commandLine.exitCode = 0;
        commandLine.output = helpText(parser, arguments);
        return commandLine;
    }
    // Files and links are taken only as a link's value: anything else would be
    // dropped without a word.
    if (const QStringList extra = parser.positionalArguments(); !extra.isEmpty())
        return refused(
            arguments,
            QStringLiteral("Unexpected argument '%1'; a link is given as --uri <link>.").arg(shown(extra.first())));
    const QStringList uris = parser.values(uriOption);
    if (uris.size() > 1)
        return refused(arguments, QStringLiteral("The option '--uri' takes one link, not %1.").arg(uris.size()));
    // "--uri=" gives the option an empty value: no link, as when the value is missing.
    if (!uris.isEmpty() && uris.first().isEmpty())
        return refused(arguments, QStringLiteral("Missing value after '--uri'."));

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
