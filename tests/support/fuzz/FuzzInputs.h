#pragma once

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

// The inputs that the fuzz driver hands a harness: the seed files as they are, then
// copies of them changed at one to four places (bytes replaced, inserted, removed,
// repeated or cut off, parts of two seeds joined). The order follows from a fixed
// random seed, so that a run can be repeated input for input.
class FuzzInputs
{
public:
    using Bytes = std::vector<std::uint8_t>;

    // Reads the files of the given files and folders (folders one level deep); false
    // with the path that could not be read.
    bool addSeeds(const std::vector<std::filesystem::path> &paths, std::string *failedPath);

    const std::vector<Bytes> &seeds() const { return m_seeds; }
    // A changed copy of a seed, or of an empty input when there is no seed.
    Bytes next();

private:
    void change(Bytes &bytes);
    std::size_t below(std::size_t bound);

    std::vector<Bytes> m_seeds;
    std::mt19937_64 m_random{20261211};
};
