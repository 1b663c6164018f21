/*
 * Returns the number of bytes the allocator has currently handed out. Under AddressSanitizer this
 * is the sanitizer's own count; otherwise it is glibc's mallinfo2 figure for arena blocks in use
 * plus mmapped blocks.
 */
#include "AllocatedMemory.h"

#if defined(__SANITIZE_ADDRESS__)
// GCC defines __SANITIZE_ADDRESS__, while Clang reports the sanitizer only through __has_feature,
// so both checks are needed.
#define HALVORA_ALLOCATED_BY_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HALVORA_ALLOCATED_BY_ASAN 1
#endif
#endif

#ifdef HALVORA_ALLOCATED_BY_ASAN
#if __has_include(<sanitizer/allocator_interface.h>)
#include <sanitizer/allocator_interface.h>
#else
// GCC's runtime has the function without shipping its header.
#include <cstddef>
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif
#else
#include <malloc.h>
#endif

qint64 allocatedBytes()
{
#ifdef HALVORA_ALLOCATED_BY_ASAN
    return qint64(__sanitizer_get_current_allocated_bytes());
#else
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
#endif
}
