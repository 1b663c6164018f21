#pragma once

#include <QtGlobal>

#include <cstddef>

#include "../support/AllocatedMemory.h"

// What the tests learn about the heap: how much it holds (allocatedBytes), and, under
// AddressSanitizer, what a piece of work allocates and frees.

#ifdef HALVORA_UNDER_ASAN
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void *, std::size_t),
                                                         void (*onFree)(const volatile void *));
constexpr bool underAddressSanitizer = true;
#else
constexpr bool underAddressSanitizer = false;
#endif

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
