#include "LogFileNames.h"

#include "NumberedName.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <iterator>
#include <optional>

namespace logname {

namespace {

// The number the ASCII digits of text give; -1 when another character is among them.
int asciiNumber(QStringView text)
{
    int value = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return -1;
        value = value * 10 + (c.unicode() - '0');
    }
    return value;
}

// A stamp "yyyy-MM-dd_hh-mm-ss" of ASCII digits, as every board writes it, read without
// the parser of formats, which costs far more than a whole row of the list; nothing
// when it is written otherwise.
std::optional<QDateTime> plainStamp(QStringView stamp)
{
    for (const qsizetype dash : {4, 7, 13, 16}) {
        if (stamp.at(dash) != QLatin1Char('-'))
            return std::nullopt;
    }
    const int fields[] = {asciiNumber(stamp.sliced(0, 4)),  asciiNumber(stamp.sliced(5, 2)),
                          asciiNumber(stamp.sliced(8, 2)),  asciiNumber(stamp.sliced(11, 2)),
                          asciiNumber(stamp.sliced(14, 2)), asciiNumber(stamp.sliced(17, 2))};
    if (std::any_of(std::begin(fields), std::end(fields), [](int field) { return field < 0; }))
        return std::nullopt;
    const QDate day(fields[0], fields[1], fields[2]);
    const QTime clock(fields[3], fields[4], fields[5]);
    if (!day.isValid() || !clock.isValid())
        return QDateTime();
    return QDateTime(day, clock, Qt::UTC);
}

} // namespace

bool isSafeComponent(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':')
            || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

int counter(const QString &name)
{
    const qsizetype open = name.indexOf(QLatin1Char('['));
    const qsizetype close = name.indexOf(QLatin1Char(']'));
    if (open < 0 || close <= open)
        return 0;
    bool ok = false;
    const int value = name.mid(open + 1, close - open - 1).toInt(&ok, 10);
    return ok ? value : 0;
}

QDateTime creationDate(const QString &name)
{
    const QString stamp = name.right(23).left(19);
    if (stamp.size() != 19 || stamp.at(10) != QLatin1Char('_'))
        return QDateTime();
    if (const std::optional<QDateTime> plain = plainStamp(stamp))
        return *plain;
    return boardTime(stamp.left(10), stamp.mid(11), QStringLiteral("hh-mm-ss"));
}

QDateTime boardTime(const QString &date, const QString &time, const QString &timeFormat)
{
    const QDate day = QDate::fromString(date, QStringLiteral("yyyy-MM-dd"));
    const QTime clock = QTime::fromString(time, timeFormat);
    if (!day.isValid() || !clock.isValid())
        return QDateTime();
    // The stamp says nothing of the offset the board counted in: read at any offset of
    // this computer's, an hour the clocks skip or repeat here would move it. Held as UTC
    // it keeps its fields and orders as the board wrote it, in every time zone.
    return QDateTime(day, clock, Qt::UTC);
}

QString modelName(const QString &name)
{
    return name.section(QLatin1Char('_'), 1, -4).replace(QLatin1Char('_'), QLatin1Char(' '));
}

QString freeFilePath(const QString &folder, const QString &fileName)
{
    const QDir dir(folder);
    for (int number = 1; number <= numberedname::lastNumber; ++number) {
        const QString name = numberedname::of(fileName, number);
        const QFileInfo info(dir.filePath(name));
        if (!info.exists() && !info.isSymLink())
            return dir.filePath(name);
    }
    return QString();
}

QString sizeText(qint64 bytes)
{
    if (bytes < 1024)
        return QString::number(qMax<qint64>(0, bytes)) + QLatin1Char('B');
    static constexpr const char *units[] = {"KiB", "MiB", "GiB"};
    double value = double(bytes);
    for (qsizetype unit = 0; unit < qsizetype(std::size(units)); ++unit) {
        value /= 1024.0;
        // Below ten a tenth tells 1.5 GiB from 1 GiB; a value that rounds to 1024 is
        // one of the next unit.
        const bool last = unit + 1 == qsizetype(std::size(units));
        if (value < 9.95)
            return QString::number(value, 'f', 1) + QLatin1String(units[unit]);
        if (value < 1023.5 || last)
            return QString::number(qRound64(value)) + QLatin1String(units[unit]);
    }
    return QString();
}

} // namespace logname
