/*
 * Finds MATLAB installations. configuredRoots takes the roots from the environment variable or
 * from the usual list. installationFolders then looks at each root and its direct subfolders and
 * keeps those named like a release that hold an executable bin/matlab. Folders are gathered in
 * root order without duplicates, and the others are left out with a line in the log.
 */
#include "MatlabLocator.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

bool isReleaseFolderName(const QString &name)
{
    // The whole name must match and case counts: "R2023a" matches, while "R2023a-copy" and
    // "r2023a" do not.
    static const QRegularExpression release(QStringLiteral("^R\\d{4}[ab]$"));
    return release.match(name).hasMatch();
}

bool holdsMatlab(const QString &folder)
{
    const QFileInfo program(MatlabLocator::executable(folder));
    return program.isFile() && program.isExecutable();
}

} // namespace

namespace MatlabLocator {

QStringList usualRoots()
{
    return {QStringLiteral("/usr/local/MATLAB"), QStringLiteral("/opt/MATLAB")};
}

QStringList configuredRoots()
{
    // A set variable replaces the usual roots entirely, and empty entries, as between "::", are
    // dropped.
    if (!qEnvironmentVariableIsSet(kRootsVariable))
        return usualRoots();
    return qEnvironmentVariable(kRootsVariable).split(QLatin1Char(':'), Qt::SkipEmptyParts);
}

QStringList installationFolders(const QStringList &roots)
{
    QStringList folders;
    // The same folder can be reached twice, for example when a root is listed twice; the first
    // time it is found keeps its place.
    const auto add = [&folders](const QString &folder) {
        if (!holdsMatlab(folder))
            qInfo().noquote() << "Leaving out" << folder << "as MATLAB: it holds no program bin/matlab to run";
        else if (!folders.contains(folder))
            folders.append(folder);
    };
    for (const QString &root : roots) {
        const QDir rootDir(root);
        if (!rootDir.exists())
            continue;
        // The clean absolute spelling makes the duplicate check compare one form of each path.
        const QString rootPath = QDir::cleanPath(rootDir.absolutePath());
        // A root that is itself a release folder is taken as the installation and is not searched
        // below.
        if (isReleaseFolderName(rootDir.dirName())) {
            add(rootPath);
            continue;
        }
        // Sorting by name makes each root's order independent of how the directory lists its
        // entries.
        const QStringList names = rootDir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        for (const QString &name : names) {
            const QString folder = rootPath + QLatin1Char('/') + name;
            if (isReleaseFolderName(name))
                add(folder);
            else if (holdsMatlab(folder))
                // A copy or a renamed release, whose version cannot be told from its name.
                qInfo().noquote() << "Leaving out" << folder
                                  << "as MATLAB: its name is not a release's (such as R2023a)";
        }
    }
    return folders;
}

QString executable(const QString &installationFolder)
{
    return installationFolder + QStringLiteral("/bin/matlab");
}

} // namespace MatlabLocator
