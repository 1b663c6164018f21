#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// What the program's command line asks for: a halvora: link to open, or nothing.
// Read before anything else is done, the window system too, so that help or a command
// line the program does not take ends it without a display, a window, a log file or a
// change to the desktop.
namespace halvora::startup {

struct CommandLine
{
    std::optional<QString> uri;
    // Set when the program must end at once: what to print and the exit code.
    std::optional<int> exitCode;
    QString output; // for standard output (help)
    QString error;  // for standard error
};

// The arguments as the application object would read them, the program first.
QStringList commandLineArguments(int argc, const char *const argv[]);

CommandLine readCommandLine(const QStringList &arguments);

// Prints what the command line says and gives the exit code when the program ends here.
std::optional<int> endIfAsked(const CommandLine &commandLine);

} // namespace halvora::startup
