#pragma once

#include <QByteArray>
#include <QString>

// The partial files an export writes beside its MAT-file ("<name>.mat.<8 hex
// digits>.part"). Each is locked by its writer for as long as it is written, with an
// open file description lock, which the system drops when the writer ends, however it
// ends (SIGKILL, a crash, the power). A partial file that no writer holds was left by
// an export that was killed midway: nobody will finish it, and the next export into
// its folder removes it, once it is a minute old (a writer makes its file before it
// locks it), and says so in the log. Only a file that begins with the header text an
// export writes is one: files of other names or other contents (a file of the user's
// under such a name), of other users, and what is no regular file are never touched.
namespace abandonedpartialfiles {

// The text at the start of every MAT-file an export writes (the MAT header's text).
const QByteArray &headerText();

// True for the names an export gives its partial files.
bool isPartialName(const QByteArray &fileName);
// Locks the partial file open for writing at `descriptor` for its writer; 0, or the errno.
int holdForWriter(int descriptor);
// Removes the partial files of the folder whose writers are gone; returns how many.
int removeFrom(const QString &folder);

} // namespace abandonedpartialfiles
