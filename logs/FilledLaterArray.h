#pragma once

#include <cstddef>
#include <memory>
#include <span>

namespace logfile {

// Memory of its own mapping for an array of many megabytes, in huge pages where the
// system gives them: filling such an array page by page would otherwise spend much
// of its time in page faults.
class LargeAllocation
{
public:
    LargeAllocation() = default;
    // Throws std::bad_alloc when the memory cannot be had.
    explicit LargeAllocation(std::size_t bytes);
    ~LargeAllocation();
    LargeAllocation(LargeAllocation &&other) noexcept;
    LargeAllocation &operator=(LargeAllocation &&other) noexcept;
    LargeAllocation(const LargeAllocation &) = delete;
    LargeAllocation &operator=(const LargeAllocation &) = delete;

    void *data() const { return m_data; }

    // Below this size an array takes ordinary memory.
    static constexpr std::size_t kThreshold = std::size_t(4) << 20;

private:
    void *m_data = nullptr;
    std::size_t m_bytes = 0;
};

// An array whose elements are all written before they are read: making it does not
// spend a pass over memory on zeros.
template<typename T>
class FilledLaterArray
{
public:
    FilledLaterArray() = default;
    explicit FilledLaterArray(std::size_t size)
        : m_size(size)
    {
        if (size * sizeof(T) >= LargeAllocation::kThreshold)
            m_large = LargeAllocation(size * sizeof(T));
        else
            m_small = std::make_unique_for_overwrite<T[]>(size);
    }
    T *data() const { return m_small ? m_small.get() : static_cast<T *>(m_large.data()); }
    std::span<const T> view() const { return {data(), m_size}; }
    std::size_t size() const { return m_size; }
    void release() { *this = FilledLaterArray(); }

private:
    std::unique_ptr<T[]> m_small;
    LargeAllocation m_large;
    std::size_t m_size = 0;
};

} // namespace logfile
