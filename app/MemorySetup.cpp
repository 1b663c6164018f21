/*
 * Caps glibc's malloc arenas at four; other C libraries are left untouched.
 */
#include "MemorySetup.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace halvora::startup {

namespace {

constexpr int Arenas = 4;

} // namespace

void prepareMemory()
{
#ifdef __GLIBC__
    mallopt(M_ARENA_MAX, Arenas);
#endif
}

} // namespace halvora::startup
