#pragma once

#include <QtGlobal>

// Header only: the benchmarks and fuzz harnesses that take it do not link the test kit.

#if defined(__SANITIZE_ADDRESS__)
#define HALVORA_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HALVORA_UNDER_ASAN 1
#endif
#endif

#ifdef HALVORA_UNDER_ASAN
#include <cstddef>
// GCC's runtime has the function without shipping its header.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

// The bytes the process's allocator hands out now, in use by the program: what a bound
// on memory is about, whatever a class counts of its own. Under AddressSanitizer its
// allocator's count (glibc's figures do not see that heap), which leaves out the freed
// memory it keeps in quarantine; otherwise glibc's, of its arenas and its mapped blocks.
inline qint64 allocatedBytes()
{
#ifdef HALVORA_UNDER_ASAN
    return qint64(__sanitizer_get_current_allocated_bytes());
#else
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
#endif
}
