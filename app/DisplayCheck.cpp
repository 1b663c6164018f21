#include "DisplayCheck.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QtGlobal>

#include <cerrno>
#include <cstring>

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace halvora::startup {

namespace {

// How long a display is given to take a connection before it counts as not answering.
constexpr int kAnswerLimitMs = 2000;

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

// The platforms Qt tries when none is chosen: X11, or Wayland in a Wayland session
// other than GNOME's, as Qt's own start does.
QStringList defaultPlatforms()
{
    const QString session = qEnvironmentVariable("XDG_SESSION_TYPE");
    const QString desktops = (qEnvironmentVariable("XDG_CURRENT_DESKTOP") + QLatin1Char(':')
                              + qEnvironmentVariable("XDG_SESSION_DESKTOP"))
                                 .toLower();
    if (session == QLatin1String("wayland") && !desktops.contains(QLatin1String("gnome")))
        return {QStringLiteral("wayland")};
    return {QStringLiteral("xcb")};
}

// Whether this Qt has a platform plugin whose file name starts so ("libqxcb",
// "libqwayland"), in its own plugin folder or one the environment adds.
bool hasPlatformPlugin(const QString &fileStart)
{
    QStringList folders{QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms")};
    if (const QString path = qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH"); !path.isEmpty())
        folders << path;
    for (const QString &path : qEnvironmentVariable("QT_PLUGIN_PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts))
        folders << path + QStringLiteral("/platforms");
    for (const QString &folder : std::as_const(folders)) {
        if (!QDir(folder).entryList({fileStart + QStringLiteral("*.so")}, QDir::Files).isEmpty())
            return true;
    }
    return false;
}

// Connects the socket to the address within the limit; true when it was taken.
bool connectsWithin(int socket, const sockaddr *address, socklen_t length)
{
    if (::connect(socket, address, length) == 0)
        return true;
    if (errno != EINPROGRESS)
        return false;
    pollfd waiting{socket, POLLOUT, 0};
    if (::poll(&waiting, 1, kAnswerLimitMs) != 1)
        return false;
    int error = 0;
    socklen_t size = sizeof error;
    return ::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

bool localSocketAnswers(const QByteArray &path, bool abstract)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const qsizetype offset = abstract ? 1 : 0;
    if (path.size() + offset >= qsizetype(sizeof address.sun_path))
        return false;
    std::memcpy(address.sun_path + offset, path.constData(), size_t(path.size()));
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (socket < 0)
        return false;
    const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + size_t(offset + path.size()));
    const bool answered = connectsWithin(socket, reinterpret_cast<const sockaddr *>(&address), length);
    ::close(socket);
    return answered;
}

bool tcpAnswers(const QByteArray &host, int port)
{
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (::getaddrinfo(host.constData(), QByteArray::number(port).constData(), &hints, &found) != 0)
        return false;
    bool answered = false;
    for (const addrinfo *at = found; at && !answered; at = at->ai_next) {
        const int socket = ::socket(at->ai_family, at->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, at->ai_protocol);
        if (socket < 0)
            continue;
        answered = connectsWithin(socket, at->ai_addr, at->ai_addrlen);
        ::close(socket);
    }
    ::freeaddrinfo(found);
    return answered;
}

// Whether an X server takes a connection at the display DISPLAY names
// ("[host]:number[.screen]"): its local socket, or its TCP port on another host.
bool xDisplayAnswers(const QString &display)
{
    const qsizetype colon = display.lastIndexOf(QLatin1Char(':'));
    if (colon < 0)
        return false;
    bool numbered = false;
    const int number = display.mid(colon + 1).section(QLatin1Char('.'), 0, 0).toInt(&numbered);
    if (!numbered || number < 0)
        return false;
    const QString host = display.left(colon);
    if (host.isEmpty() || host == QLatin1String("unix")) {
        const QByteArray path = "/tmp/.X11-unix/X" + QByteArray::number(number);
        return localSocketAnswers(path, true) || localSocketAnswers(path, false);
    }
    return tcpAnswers(host.toUtf8(), 6000 + number);
}

bool waylandDisplayAnswers(const QString &display)
{
    const QString path = QFileInfo(display).isAbsolute()
                             ? display
                             : qEnvironmentVariable("XDG_RUNTIME_DIR") + QLatin1Char('/') + display;
    return localSocketAnswers(QFile::encodeName(path), false);
}

// Why the platform cannot start here, or an empty text when it can.
QString platformProblem(const QString &platform)
{
    if (platform == QLatin1String("xcb")) {
        const QString display = qEnvironmentVariable("DISPLAY");
        if (display.isEmpty())
            return QStringLiteral("no X display (DISPLAY is not set)");
        if (!hasPlatformPlugin(QStringLiteral("libqxcb")))
            return QStringLiteral("this Qt has no X11 platform");
        if (!xDisplayAnswers(display))
            return QStringLiteral("the X display %1 does not answer").arg(display);
        return {};
    }
    if (platform.startsWith(QLatin1String("wayland"))) {
        const QString display = qEnvironmentVariable("WAYLAND_DISPLAY");
        if (display.isEmpty())
            return QStringLiteral("no Wayland display (WAYLAND_DISPLAY is not set)");
        if (!hasPlatformPlugin(QStringLiteral("libqwayland")))
            return QStringLiteral("this Qt has no Wayland platform, and WAYLAND_DISPLAY is all that names a display");
        if (!waylandDisplayAnswers(display))
            return QStringLiteral("the Wayland display %1 does not answer").arg(display);
        return {};
    }
    // Platforms that need no display of a window system (offscreen, vnc, eglfs...).
    return {};
}

} // namespace

QString missingDisplay(const QStringList &arguments)
{
    const QString chosen = chosenPlatform(arguments);
    // Qt tries the platforms of a list in turn: one that can start is enough.
    QStringList platforms;
    for (const QString &entry : chosen.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        platforms << entry.section(QLatin1Char(':'), 0, 0);
    if (platforms.isEmpty()) {
        if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
            return QStringLiteral("no display (neither DISPLAY nor WAYLAND_DISPLAY is set)");
        platforms = defaultPlatforms();
    }
    QString first;
    for (const QString &platform : std::as_const(platforms)) {
        const QString problem = platformProblem(platform);
        if (problem.isEmpty())
            return {};
        if (first.isEmpty())
            first = problem;
    }
    return first;
}

} // namespace halvora::startup
