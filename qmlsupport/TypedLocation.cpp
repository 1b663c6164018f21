#include "TypedLocation.h"

#include "FolderListing.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

const QLatin1String kFileScheme("file:");

// The path of a "file:" URL as the text spells it: its authority is this computer's
// (none, or "localhost"), its query and fragment end it, and its percent escapes are
// decoded. A relative path stays relative, for the caller to read in the folder shown.
TypedLocation::Named pathOfFileUrl(QStringView rest)
{
    if (const qsizetype end = rest.indexOf(QRegularExpression(QStringLiteral("[?#]"))); end >= 0)
        rest = rest.left(end);
    if (rest.startsWith(QLatin1String("//"))) {
        rest = rest.mid(2);
        const qsizetype slash = rest.indexOf(QLatin1Char('/'));
        const QString host = QUrl::fromPercentEncoding(rest.left(slash < 0 ? rest.size() : slash).toUtf8());
        if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0)
            return {{},
                    QObject::tr("It names a file on the computer \"%1\"; only files of this computer are opened.")
                        .arg(host)};
        rest = slash < 0 ? QStringView(u"/") : rest.mid(slash);
    }
    return {QUrl::fromPercentEncoding(rest.toUtf8()), {}};
}

} // namespace

TypedLocation::Named TypedLocation::name(const QString &shownFolder, const QString &text, const QString &home)
{
    if (text.isEmpty())
        return {};
    QString path = text;
    if (text.startsWith(kFileScheme, Qt::CaseInsensitive)) {
        Named named = pathOfFileUrl(QStringView(text).mid(kFileScheme.size()));
        if (!named.refusal.isEmpty())
            return named;
        path = named.path;
    } else if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/"))) {
        path = home + path.mid(1);
    }
    const bool whole = path.contains(QLatin1Char('/'));
    // Not QDir's test: it takes a name that starts with ":" for one of the program's resources.
    if (!path.startsWith(QLatin1Char('/')))
        path = shownFolder + QLatin1Char('/') + path;
    QString clean = QDir::cleanPath(path);
    // Above the root is the root, as a shell takes it.
    while (clean == QLatin1String("/..") || clean.startsWith(QLatin1String("/../")))
        clean = clean.size() == 3 ? QStringLiteral("/") : clean.mid(3);
    return {clean, {}, whole};
}

QString TypedLocation::pathFrom(const QString &shownFolder, const QString &text, const QString &home)
{
    return name(shownFolder, text, home).path;
}

QVariantMap TypedLocation::resolve(const QUrl &shownFolder, const QString &text) const
{
    const Named named = name(shownFolder.toLocalFile(), text, QDir::homePath());
    if (named.path.isEmpty())
        return {{QStringLiteral("url"), QUrl()},
                {QStringLiteral("folder"), false},
                {QStringLiteral("file"), false},
                {QStringLiteral("typedWhole"), named.whole},
                {QStringLiteral("refusal"), named.refusal}};
    const QFileInfo info(named.path);
    return {{QStringLiteral("url"), QUrl::fromLocalFile(named.path)},
            {QStringLiteral("folder"), info.isDir()},
            {QStringLiteral("file"), info.exists() && !info.isDir()},
            {QStringLiteral("typedWhole"), named.whole},
            {QStringLiteral("refusal"), QString()}};
}

bool TypedLocation::isListed(const QUrl &file, const QStringList &patterns) const
{
    return FolderListing::shows(QFileInfo(file.toLocalFile()).fileName(), patterns);
}

QVariantList TypedLocation::foldersAbove(const QUrl &folder) const
{
    QVariantList above;
    const QString path = QDir::cleanPath(folder.toLocalFile());
    if (!path.startsWith(QLatin1Char('/')) || path == QLatin1String("/"))
        return above;
    const QStringList names = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString at = QStringLiteral("/");
    above << QVariantMap{{QStringLiteral("name"), at}, {QStringLiteral("url"), QUrl::fromLocalFile(at)}};
    for (qsizetype i = 0; i + 1 < names.size(); ++i) {
        // Not QDir's filePath: it takes a name that starts with ":" for a resource.
        at = (i == 0 ? QString() : at) + QLatin1Char('/') + names.at(i);
        above << QVariantMap{{QStringLiteral("name"), names.at(i)}, {QStringLiteral("url"), QUrl::fromLocalFile(at)}};
    }
    return above;
}

QUrl TypedLocation::folderToOpen(const QUrl &remembered) const
{
    if (remembered.isLocalFile() && QFileInfo(remembered.toLocalFile()).isDir())
        return remembered;
    return QUrl::fromLocalFile(QDir::homePath());
}
