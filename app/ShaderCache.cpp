/*
 * Points the Mesa shader cache at a folder under the user's cache directory when its disk has
 * kShaderCacheRoom free, else turns the cache off and prints a notice; a cache variable the user
 * already set wins. shaderCacheNotice returns the notice of the last call that gave one.
 */
#include "ShaderCache.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtGlobal>

#include <sys/statvfs.h>

#include <cstdio>
#include <optional>

namespace halvora::startup {

namespace {

// The room left on the disk that holds the path, or on that of its nearest folder that
// is there already.
std::optional<qint64> freeBytesAt(QString path)
{
    // The folder need not exist yet: statvfs fails on it, so the walk climbs parent by parent,
    // from shader-cache towards the cache root, until one answers or the path stops shrinking.
    while (!path.isEmpty()) {
        struct statvfs disk
        {
        };
        // f_bavail counts the blocks free to unprivileged users, in units of f_frsize.
        if (::statvfs(QFile::encodeName(path).constData(), &disk) == 0)
            return qint64(disk.f_bavail) * qint64(disk.f_frsize);
        const QString parent = QFileInfo(path).path();
        // The root's parent is itself, which ends the walk.
        if (parent == path)
            break;
        path = parent;
    }
    return std::nullopt;
}

QString lastNotice;

QString cacheRoot()
{
    const QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    // An empty or relative XDG_CACHE_HOME is ignored, as the XDG base-directory rules ask.
    return QDir::isAbsolutePath(cache) ? cache : QDir::homePath() + QStringLiteral("/.cache");
}

} // namespace

QString chooseShaderCache()
{
    // The user's own choice holds, in the names this and earlier drivers read.
    for (const char *variable :
         {"MESA_SHADER_CACHE_DIR", "MESA_SHADER_CACHE_DISABLE", "MESA_GLSL_CACHE_DIR", "MESA_GLSL_CACHE_DISABLE"}) {
        if (qEnvironmentVariableIsSet(variable))
            return {};
    }
    const QString folder = cacheRoot() + QStringLiteral("/Ostrel/Halvora Lab/shader-cache");
    const std::optional<qint64> room = freeBytesAt(folder);
    if (room && *room >= kShaderCacheRoom) {
        qputenv("MESA_SHADER_CACHE_DIR", QFile::encodeName(folder));
        return {};
    }
    qputenv("MESA_SHADER_CACHE_DISABLE", "true");
    // The free room is shown in whole MiB, rounded down.
    const QString notice =
        room
            ? QStringLiteral("The disk of %1 has %2 MB free: the graphics driver keeps no compiled shaders this "
                             "start, and the screens may take longer to show.")
                  .arg(QDir::toNativeSeparators(folder))
                  .arg(*room / (1024 * 1024))
            : QStringLiteral("The disk of %1 cannot be read: the graphics driver keeps no compiled shaders this start.")
                  .arg(QDir::toNativeSeparators(folder));
    std::fprintf(stderr, "%s\n", notice.toLocal8Bit().constData());
    // A later call that finds room leaves this text unchanged.
    lastNotice = notice;
    return notice;
}

QString shaderCacheNotice()
{
    return lastNotice;
}

} // namespace halvora::startup
