#include "NumberedName.h"

#include <utility>

namespace numberedname {

namespace {

// The stem and the extension of a file name ("a.b.mat": "a.b" and ".mat").
std::pair<QString, QString> stemAndExtension(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return {fileName, QString()};
    return {fileName.left(dot), fileName.mid(dot)};
}

// The stem cut at a whole character until it and tail take at most bytes in UTF-8.
QString cutStem(QString stem, const QString &tail, qsizetype bytes)
{
    qsizetype length = stem.toUtf8().size() + tail.toUtf8().size();
    while (length > bytes && !stem.isEmpty()) {
        // A character beyond the first 65,536 is two UTF-16 units: both go.
        const qsizetype units = stem.size() >= 2 && stem.back().isLowSurrogate() ? 2 : 1;
        length -= stem.right(units).toUtf8().size();
        stem.chop(units);
    }
    return stem;
}

} // namespace

QString fitted(const QString &fileName, qsizetype room)
{
    const auto [stem, extension] = stemAndExtension(fileName);
    return cutStem(stem, extension, maximumNameBytes - room) + extension;
}

QString of(const QString &fileName, int number)
{
    if (number <= 1)
        return fitted(fileName);
    const auto [stem, extension] = stemAndExtension(fileName);
    const QString tail = QStringLiteral(" (") + QString::number(number) + QLatin1Char(')') + extension;
    return cutStem(stem, tail, maximumNameBytes) + tail;
}

} // namespace numberedname
