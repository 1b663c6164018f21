/*
 * Owns an anonymous private memory mapping of a fixed size and unmaps it when the owner is
 * destroyed or assigned over. A move hands the mapping to its target and leaves the source with no
 * mapping and zero bytes, so only one owner unmaps it.
 */
#include "FilledLaterArray.h"

#include <new>
#include <utility>

#include <sys/mman.h>

namespace logfile {

LargeAllocation::LargeAllocation(std::size_t bytes)
    : m_bytes(bytes)
{
    m_data = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m_data == MAP_FAILED) {
        m_data = nullptr;
        throw std::bad_alloc();
    }
    // Only advice: without huge pages the memory works as well, more slowly.
    ::madvise(m_data, bytes, MADV_HUGEPAGE);
}

LargeAllocation::~LargeAllocation()
{
    if (m_data)
        ::munmap(m_data, m_bytes);
}

LargeAllocation::LargeAllocation(LargeAllocation &&other) noexcept
    : m_data(std::exchange(other.m_data, nullptr))
    , m_bytes(std::exchange(other.m_bytes, 0))
{
}

LargeAllocation &LargeAllocation::operator=(LargeAllocation &&other) noexcept
{
    // Self-assignment is skipped, because unmapping first would free the very mapping that is
    // being taken over.
    if (this != &other) {
        if (m_data)
            ::munmap(m_data, m_bytes);
        m_data = std::exchange(other.m_data, nullptr);
        m_bytes = std::exchange(other.m_bytes, 0);
    }
    return *this;
}

} // namespace logfile
