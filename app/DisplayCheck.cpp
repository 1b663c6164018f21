#include "DisplayCheck.h"

#include <QtGlobal>

namespace halvora::startup {

namespace {

// The platform the arguments name ("-platform xcb", "--platform=offscreen"), else the
// environment's; the first of a list of them is the one Qt tries first.
QString chosenPlatform(const QStringList &arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        for (const QString &option : {QStringLiteral("-platform"), QStringLiteral("--platform")}) {
            if (argument == option && i + 1 < arguments.size())
                return arguments.at(i + 1);
            if (argument.startsWith(option + QLatin1Char('=')))
                return argument.sliced(option.size() + 1);
        }
    }
    return qEnvironmentVariable("QT_QPA_PLATFORM");
}

} // namespace

QString missingDisplay(const QStringList &arguments)
{
    const QString platform = chosenPlatform(arguments).section(QLatin1Char(';'), 0, 0).section(QLatin1Char(':'), 0, 0);
    const bool x = !qEnvironmentVariableIsEmpty("DISPLAY");
    const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (platform == QLatin1String("xcb"))
        return x ? QString() : QStringLiteral("no X display (DISPLAY is not set)");
    if (platform.startsWith(QLatin1String("wayland")))
        return wayland ? QString() : QStringLiteral("no Wayland display (WAYLAND_DISPLAY is not set)");
    if (!platform.isEmpty())
        return {};
    return x || wayland ? QString() : QStringLiteral("no display (neither DISPLAY nor WAYLAND_DISPLAY is set)");
}

} // namespace halvora::startup
