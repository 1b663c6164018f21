#pragma once

#include <QDateTime>
#include <QString>

// What the name of a board log says about the log, and which names may become part
// of a path on this computer. Board logs are named "[counter]model_words_date_time.hlf",
// the date and time as "yyyy-MM-dd_hh-mm-ss".
namespace logname {

// A board serial or a log's name used as one folder or file name: not empty, not "."
// or "..", and without separators, drive colons or control characters. Boards and
// log headers are outside input; anything else could lead out of the log folder.
bool isSafeComponent(const QString &name);

// The number between the first "[" and the first "]"; 0 when there is none.
int counter(const QString &name);
// The date and time in front of ".hlf" (the first 19 of the last 23 characters), as
// boardTime keeps them; invalid when they do not read as a date.
QDateTime creationDate(const QString &name);
// A date ("yyyy-MM-dd") and time (in timeFormat) as a board's clock stamped them, kept
// as written: in UTC, whatever offset the board counted in, so that they show and sort
// as written in every time zone (shown in UTC); invalid when they do not read as a
// date and time.
QDateTime boardTime(const QString &date, const QString &time, const QString &timeFormat);
// The words between the first "_" and the date, blank separated.
QString modelName(const QString &name);
// The size in the largest binary unit that holds it at least once, rounded: with one
// decimal below ten of the unit ("1.5GiB", "4.0GiB"), whole above ("123MiB"), bytes
// whole ("0B").
QString sizeText(qint64 bytes);

// The path of a new file of this name in the folder: the name itself while nothing of
// that name is there, else the first free "stem (2).ext", "stem (3).ext" and so on
// up to "stem (9999).ext" (the extension being what follows the last "."), so that
// nothing the user has there is replaced; empty when every one of them is taken.
QString freeFilePath(const QString &folder, const QString &fileName);

} // namespace logname
