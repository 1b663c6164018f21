#include "DisplayCheck.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QtGlobal>

#include <cerrno>
#include <optional>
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

// The folders Qt looks for its platform plugins in: its own, and those the
// environment adds.
QStringList platformPluginFolders()
{
    QStringList folders{QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms")};
    if (const QString path = qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH"); !path.isEmpty())
        folders << path;
    for (const QString &path : qEnvironmentVariable("QT_PLUGIN_PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts))
        folders << path + QStringLiteral("/platforms");
    return folders;
}

// Whether this Qt has a platform plugin whose file name starts so ("libqxcb",
// "libqwayland").
bool hasPlatformPlugin(const QString &fileStart)
{
    for (const QString &folder : platformPluginFolders()) {
        if (!QDir(folder).entryList({fileStart + QStringLiteral("*.so")}, QDir::Files).isEmpty())
            return true;
    }
    return false;
}

// The platforms this Qt has, by their plugins' names ("xcb", "offscreen").
QStringList platformPlugins()
{
    QStringList names;
    for (const QString &folder : platformPluginFolders()) {
        for (const QString &file : QDir(folder).entryList({QStringLiteral("libq*.so")}, QDir::Files, QDir::Name)) {
            if (const QString name = file.sliced(4, file.size() - 7); !names.contains(name))
                names << name;
        }
    }
    return names;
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

// An X server answers a client's setup request at once (with its screens, or a refusal
// for want of a cookie); one that takes the connection and says nothing (stopped, a
// forwarded display whose other end is gone) would hold the window system's start for
// good.
bool xServerGreets(int socket)
{
    // Byte order "l", protocol 11.0, no authorisation: 12 bytes.
    static constexpr char setup[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    pollfd writable{socket, POLLOUT, 0};
    if (::poll(&writable, 1, kAnswerLimitMs) != 1 || ::send(socket, setup, sizeof setup, MSG_NOSIGNAL) != sizeof setup)
        return false;
    pollfd readable{socket, POLLIN, 0};
    char status = 0;
    return ::poll(&readable, 1, kAnswerLimitMs) == 1 && ::recv(socket, &status, 1, 0) == 1;
}

enum class Greeting { None, X11 };

// Whether the connected socket's server answers as the greeting asks.
bool greets(int socket, Greeting greeting)
{
    return greeting == Greeting::None || xServerGreets(socket);
}

bool localSocketAnswers(const QByteArray &path, bool abstract, Greeting greeting = Greeting::None)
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
    const bool answered = connectsWithin(socket, reinterpret_cast<const sockaddr *>(&address), length)
                          && greets(socket, greeting);
    ::close(socket);
    return answered;
}

bool tcpAnswers(const QByteArray &host, int port, Greeting greeting)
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
        answered = connectsWithin(socket, at->ai_addr, at->ai_addrlen) && greets(socket, greeting);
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
        return localSocketAnswers(path, true, Greeting::X11) || localSocketAnswers(path, false, Greeting::X11);
    }
    return tcpAnswers(host.toUtf8(), 6000 + number, Greeting::X11);
}

bool waylandDisplayAnswers(const QString &display)
{
    const QString path = QFileInfo(display).isAbsolute()
                             ? display
                             : qEnvironmentVariable("XDG_RUNTIME_DIR") + QLatin1Char('/') + display;
    return localSocketAnswers(QFile::encodeName(path), false);
}

// The value of a platform's option ("linuxfb:fb=/dev/fb1" gives "/dev/fb1" for "fb").
std::optional<QString> platformOption(const QStringList &options, const QString &name)
{
    for (const QString &option : options) {
        if (option.startsWith(name + QLatin1Char('=')))
            return option.sliced(name.size() + 1);
    }
    return std::nullopt;
}

// Why the platform, with its options, cannot start here, or an empty text when it can.
QString platformProblem(const QString &platform, const QStringList &options)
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
    // Platforms that need no display of a window system, but a plugin of this Qt's, and
    // some a device of the machine's.
    if (const QStringList plugins = platformPlugins(); !plugins.contains(platform)) {
        return QStringLiteral("this Qt has no platform \"%1\" (it has: %2)")
            .arg(platform, plugins.join(QStringLiteral(", ")));
    }
    if (platform == QLatin1String("linuxfb")) {
        const QString device = platformOption(options, QStringLiteral("fb")).value_or(QStringLiteral("/dev/fb0"));
        if (!QFileInfo(device).isWritable())
            return QStringLiteral("the frame buffer %1 of the linuxfb platform cannot be opened").arg(device);
    }
    if (platform == QLatin1String("eglfs")
        && QDir(QStringLiteral("/dev/dri")).entryList({QStringLiteral("card*")}, QDir::System).isEmpty()) {
        return QStringLiteral("the eglfs platform finds no graphics device (/dev/dri)");
    }
    return {};
}

} // namespace

QString missingDisplay(const QStringList &arguments)
{
    const QString chosen = chosenPlatform(arguments);
    // Qt tries the platforms of a list in turn: one that can start is enough.
    QStringList platforms = chosen.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    if (platforms.isEmpty()) {
        if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
            return QStringLiteral("no display (neither DISPLAY nor WAYLAND_DISPLAY is set)");
        platforms = defaultPlatforms();
    }
    QString first;
    for (const QString &entry : std::as_const(platforms)) {
        QStringList options = entry.split(QLatin1Char(':'));
        const QString platform = options.takeFirst();
        const QString problem = platformProblem(platform, options);
        if (problem.isEmpty())
            return {};
        if (first.isEmpty())
            first = problem;
    }
    return first;
}

} // namespace halvora::startup
