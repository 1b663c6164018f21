#pragma once

#include <algorithm>
#include <cstddef>

namespace halvora {

// The first of n places at which isBefore(place) is false (it is true for the places
// before it and false from there on), searched outwards from hint in steps that double:
// a place near the last one is found in a few steps, among memory read a moment ago,
// and any other in twice the steps of a binary search.
template<typename IsBefore>
std::size_t searchFrom(std::size_t n, std::size_t hint, IsBefore isBefore)
{
    if (n == 0)
        return 0;
    hint = std::min(hint, n - 1);
    std::size_t low = 0;
    std::size_t high = 0;
    if (isBefore(hint)) {
        low = hint + 1;
        high = hint + 1;
        for (std::size_t step = 1; high < n && isBefore(high); step *= 2) {
            low = high + 1;
            high = hint + 2 * step;
        }
        high = std::min(high, n);
    } else {
        high = hint;
        for (std::size_t step = 1; high > 0; step *= 2) {
            const std::size_t candidate = high > step ? high - step : 0;
            if (isBefore(candidate)) {
                low = candidate + 1;
                break;
            }
            high = candidate;
        }
    }
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (isBefore(middle))
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

} // namespace halvora
