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
#include <atomic>
#include <cstddef>
// GCC's runtime has the functions without shipping their header.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void *, std::size_t),
                                                         void (*free_hook)(const volatile void *));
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

// The largest single block any thread of the process asked the allocator for while an
// object of this class lived: what reading a file of a few KiB must keep small, however
// large the bound it reads up to. Only AddressSanitizer's allocator tells every block;
// elsewhere available() is false. One recording at a time.
class LargestAllocation
{
public:
    LargestAllocation()
    {
#ifdef HALVORA_UNDER_ASAN
        static const bool installed = __sanitizer_install_malloc_and_free_hooks(&record, &ignore) != 0;
        m_available = installed;
        largest().store(0);
        recording().store(true);
#endif
    }
    ~LargestAllocation()
    {
#ifdef HALVORA_UNDER_ASAN
        recording().store(false);
#endif
    }
    LargestAllocation(const LargestAllocation &) = delete;
    LargestAllocation &operator=(const LargestAllocation &) = delete;

    bool available() const
    {
        return m_available;
    }
    qint64 bytes() const
    {
#ifdef HALVORA_UNDER_ASAN
        return qint64(largest().load());
#else
        return -1;
#endif
    }

private:
#ifdef HALVORA_UNDER_ASAN
    static std::atomic<std::size_t> &largest()
    {
        static std::atomic<std::size_t> value{0};
        return value;
    }
    static std::atomic<bool> &recording()
    {
        static std::atomic<bool> value{false};
        return value;
    }
    static void record(const volatile void *, std::size_t size)
    {
        if (!recording().load(std::memory_order_relaxed))
            return;
        std::size_t seen = largest().load(std::memory_order_relaxed);
        while (size > seen && !largest().compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
        }
    }
    static void ignore(const volatile void *) {}
#endif
    bool m_available = false;
};
