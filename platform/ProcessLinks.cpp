/*
 * Walks an absolute path one name at a time and follows symbolic links itself, looking for the
 * first link that sits in a folder on a proc file system, such as a process's fd entries. When it
 * meets one, it returns that link's path together with the whole path as the system resolves it. A
 * path with no such link, a link it cannot read, or too many links give nothing.
 */
#include "ProcessLinks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <array>

namespace {

// As the system gives up on a path (ELOOP).
constexpr int kMostLinksFollowed = 40;

bool isLink(const QString &path)
{
    struct stat status
    {
    };
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISLNK(status.st_mode);
}

bool isOnProcFileSystem(const QString &folder)
{
    struct statfs system
    {
    };
    return ::statfs(QFile::encodeName(folder).constData(), &system) == 0 && system.f_type == PROC_SUPER_MAGIC;
}

QString linkTarget(const QString &path)
{
    // A target that fills the buffer may be cut off, so it is refused along with a link that
    // cannot be read.
    std::array<char, 4096> target{};
    const ssize_t length = ::readlink(QFile::encodeName(path).constData(), target.data(), target.size());
    if (length <= 0 || std::size_t(length) >= target.size())
        return {};
    return QFile::decodeName(QByteArray(target.data(), length));
}

} // namespace

std::optional<ProcessLinkPath> throughProcessLink(const QString &path)
{
    // The walk starts from the root folder, so a relative path cannot be walked.
    if (!path.startsWith(QLatin1Char('/')))
        return std::nullopt;
    // Walked one name at a time as the system does: ".." leaves what was reached so far,
    // a link's target takes the place of the link.
    QStringList pending = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString reached = QStringLiteral("/");
    int linksFollowed = 0;
    while (!pending.isEmpty()) {
        const QString name = pending.takeFirst();
        if (name == QLatin1String("."))
            continue;
        if (name == QLatin1String("..")) {
            // QFileInfo gives "/" as the parent of "/", so ".." never climbs above the root;
            // "/a/b" becomes "/a".
            reached = QFileInfo(reached).path();
            continue;
        }
        const QString next = reached == QLatin1String("/") ? reached + name : reached + QLatin1Char('/') + name;
        if (!isLink(next)) {
            reached = next;
            continue;
        }
        // The target of a link in proc need not be a path that can be walked, so the system's own
        // resolution is used, or the cleaned path when that resolution gives nothing.
        if (isOnProcFileSystem(reached)) {
            const QString resolved = QFileInfo(path).canonicalFilePath();
            return ProcessLinkPath{next, resolved.isEmpty() ? QDir::cleanPath(path) : resolved};
        }
        const QString target = linkTarget(next);
        if (target.isEmpty() || ++linksFollowed > kMostLinksFollowed)
            return std::nullopt; // the system cannot follow it either
        // The target's names go ahead of the names still pending. An absolute target restarts from
        // the root, and a relative one continues from the link's folder: for link /a/b with target
        // ../c and "d" still pending, the walk goes on with "..", "c", "d" from /a.
        pending = target.split(QLatin1Char('/'), Qt::SkipEmptyParts) + pending;
        if (target.startsWith(QLatin1Char('/')))
            reached = QStringLiteral("/");
    }
    // The whole path was walked without meeting a link in a proc folder.
    return std::nullopt;
}
