#pragma once

#include <QtGlobal>

#include <cstddef>

#include <malloc.h>

// What the tests learn about the heap: how much it holds, and, under AddressSanitizer,
// what a piece of work allocates and frees.

#if defined(__SANITIZE_ADDRESS__)
#define HALVORA_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HALVORA_UNDER_ASAN 1
#endif
#endif

#ifdef HALVORA_UNDER_ASAN
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void *, std::size_t),
                                                         void (*onFree)(const volatile void *));
constexpr bool underAddressSanitizer = true;
#else
constexpr bool underAddressSanitizer = false;
#endif

// The bytes the process holds on its heap now. Under AddressSanitizer its own count,
// which leaves out the freed memory it keeps in quarantine.
inline qint64 liveHeapBytes()
{
#ifdef HALVORA_UNDER_ASAN
    return qint64(__sanitizer_get_current_allocated_bytes());
#else
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
#endif
}

#ifdef HALVORA_UNDER_ASAN
namespace HeapAccountingDetail {
inline thread_local bool counting = false;
inline thread_local qint64 left = 0;
inline void onMalloc(const volatile void *, std::size_t)
{
    if (counting)
        ++left;
}
inline void onFree(const volatile void *)
{
    if (counting)
        --left;
}
} // namespace HeapAccountingDetail
#endif

// How many of the allocations that work makes on this thread it leaves unfreed: the
// question libFuzzer asks after every input. An input that leaves some behind, where
// the leak sanitizer then finds nothing unreachable (memory kept in a queue, say), makes
// libFuzzer give up its leak checks for the rest of the run. Needs AddressSanitizer's
// allocation hooks; -1 without them.
template<typename Work>
qint64 allocationsLeftBy(Work work)
{
#ifdef HALVORA_UNDER_ASAN
    using namespace HeapAccountingDetail;
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree) != 0;
    if (!installed)
        return -1;
    left = 0;
    counting = true;
    work();
    counting = false;
    return left;
#else
    Q_UNUSED(work);
    return -1;
#endif
}
