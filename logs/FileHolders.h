#pragma once

// Who holds a file: the export that writes it, or any other process. An export locks
// what it writes with an open file description lock for as long as it writes it; the
// system drops the lock when the export ends, however it ends (SIGKILL, a crash, the
// power), so a lock that nobody holds tells a file whose writer is gone.
namespace fileholders {

// Locks the whole file open at `descriptor` (open for writing) as its writer's; 0, or
// the errno. The lock lasts until the descriptor is closed.
int holdForWriter(int descriptor);

// Whether anyone but the caller, through `descriptor`, holds the file: a lock of any
// kind (open file description, POSIX record, flock), or another process that has it
// open. The caller keeps others from locking it until it closes `descriptor`; true when
// that cannot be told.
bool isHeldElsewhere(int descriptor);

} // namespace fileholders
