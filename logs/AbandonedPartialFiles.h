#pragma once

#include <QString>

// The partial files an export writes beside its MAT-file ("<name>.mat.<8 hex
// digits>.part"). Each is locked by its writer for as long as it is written, with an
// open file description lock, which the system drops when the writer ends, however it
// ends (SIGKILL, a crash, the power). A partial file that no writer holds was left by
// an export that was killed midway: nobody will finish it, and the next export into
// its folder removes it, once it is a minute old (a writer makes its file before it
// locks it). Files of other names, of other users, and what is no regular
// file are never touched.
namespace abandonedpartialfiles {

// True for the names an export gives its partial files.
bool isPartialName(const QByteArray &fileName);
// Locks the partial file open for writing at `descriptor` for its writer; 0, or the errno.
int holdForWriter(int descriptor);
// Removes the partial files of the folder whose writers are gone; returns how many.
int removeFrom(const QString &folder);

} // namespace abandonedpartialfiles
