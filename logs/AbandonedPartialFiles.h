#pragma once

#include <QString>

// The partial files that exports killed midway left. Every export notes the partial
// file it makes (PartialFileRecord) before it makes it, and holds the note and the file
// locked while it writes; a note that nobody holds names a file whose export is gone.
// The next export into that folder removes the file the note names, when it is still
// that very file (its device, inode, birth time and mode), of this user, with one link,
// and nobody holds it (no lock of any kind, and no other process has it open); the
// note goes either way, unless the file is held. A file is never removed for its name,
// its age or its contents: a file of the user's under a name like a partial file's has
// no note and is never touched.
namespace abandonedpartialfiles {

// Removes what exports killed midway left in the folder held open at `folder` (found at
// `folderPath`, for the log), by the notes in `recordFolder`; returns how many files.
int removeFrom(int folder, const QString &folderPath, const QString &recordFolder);

} // namespace abandonedpartialfiles
