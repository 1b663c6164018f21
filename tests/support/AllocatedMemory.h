#pragma once

#include <QtGlobal>

// The bytes the process's allocator hands out now, in use by the program: what a bound
// on memory is about, whatever a class counts of its own. Under AddressSanitizer its
// allocator's count (glibc's figures do not see that heap), which leaves out the freed
// memory it keeps in quarantine; otherwise glibc's, of its arenas and its mapped blocks.
qint64 allocatedBytes();
