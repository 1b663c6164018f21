/*
 * Keeps seed inputs read from files or folders and makes new inputs from them by random edits.
 * next copies a random seed, or starts empty when there are none. It then applies one to four
 * edits through change, whose choices all come from below and m_random.
 */
#include "FuzzInputs.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace {

// Values at the edges of the integer types, where length and count checks go wrong.
constexpr std::uint8_t EdgeValues[] = {0x00, 0x01, 0x7f, 0x80, 0xfe, 0xff};

// Reads the whole file as raw bytes; false when it cannot be opened or the read fails.
bool readFile(const std::filesystem::path &path, FuzzInputs::Bytes *bytes)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    bytes->assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return !file.bad();
}

} // namespace

bool FuzzInputs::addSeeds(const std::vector<std::filesystem::path> &paths, std::string *failedPath)
{
    for (const std::filesystem::path &path : paths) {
        std::vector<std::filesystem::path> files;
        std::error_code error;
        // A folder gives its regular files, sorted so that seed order does not follow listing
        // order; any other path is read as one file.
        if (std::filesystem::is_directory(path, error)) {
            for (const auto &entry : std::filesystem::directory_iterator(path, error))
                if (entry.is_regular_file())
                    files.push_back(entry.path());
            std::sort(files.begin(), files.end());
        } else {
            files.push_back(path);
        }
        // An error from the folder check or its listing stops the call and reports that path.
        if (error) {
            *failedPath = path.string();
            return false;
        }
        // Seeds added from earlier paths stay even when a later file fails.
        for (const std::filesystem::path &file : files) {
            Bytes bytes;
            if (!readFile(file, &bytes)) {
                *failedPath = file.string();
                return false;
            }
            m_seeds.push_back(std::move(bytes));
        }
    }
    return true;
}

FuzzInputs::Bytes FuzzInputs::next()
{
    Bytes bytes = m_seeds.empty() ? Bytes() : m_seeds[below(m_seeds.size())];
    // 1 + below(4) gives 1 to 4 edits.
    for (std::size_t changes = 1 + below(4); changes > 0; --changes)
        change(bytes);
    return bytes;
}

void FuzzInputs::change(Bytes &bytes)
{
    const auto randomByte = [this] {
        // One draw in three picks an edge value; the others pick any byte.
        return below(3) == 0 ? EdgeValues[below(std::size(EdgeValues))] : std::uint8_t(below(256));
    };
    // An empty input can only grow, so it always takes the insert case. Otherwise cases 0 to 6 are
    // equally likely, and 6 goes to default.
    switch (bytes.empty() ? 1 : below(7)) {
    case 0: // replace a byte
        bytes[below(bytes.size())] = randomByte();
        break;
    case 1: // insert up to 8 bytes
        // at may equal the size, which appends. Each insert at the same place pushes the earlier
        // ones after it.
        for (std::size_t count = 1 + below(8), at = below(bytes.size() + 1); count > 0; --count)
            bytes.insert(bytes.begin() + std::ptrdiff_t(at), randomByte());
        break;
    case 2: { // remove a run
        const std::size_t at = below(bytes.size());
        // count stays within the bytes after at, capped at 16: with 10 bytes and at = 7, count is
        // 1 to 3.
        const std::size_t count = 1 + below(std::min<std::size_t>(16, bytes.size() - at));
        bytes.erase(bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(at + count));
        break;
    }
    case 3: { // repeat a run in place
        const std::size_t at = below(bytes.size());
        // The copy is inserted just before the original, so the run of up to 64 bytes appears
        // twice in a row.
        const std::size_t count = 1 + below(std::min<std::size_t>(64, bytes.size() - at));
        const Bytes run(bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(at + count));
        bytes.insert(bytes.begin() + std::ptrdiff_t(at), run.begin(), run.end());
        break;
    }
    case 4: // cut off the end
        // Keeps 0 to size - 1 bytes, so at least one byte goes.
        bytes.resize(below(bytes.size()));
        break;
    case 5: // flip a bit
        bytes[below(bytes.size())] ^= std::uint8_t(1u << below(8));
        break;
    default: { // the start of this input joined to the rest of a seed
        if (m_seeds.empty())
            break;
        const Bytes &other = m_seeds[below(m_seeds.size())];
        // Keeps a prefix of 0 to all bytes, then appends a suffix of another seed, anywhere from
        // none of it to all of it.
        bytes.resize(below(bytes.size() + 1));
        const std::size_t from = below(other.size() + 1);
        bytes.insert(bytes.end(), other.begin() + std::ptrdiff_t(from), other.end());
        break;
    }
    }
}

std::size_t FuzzInputs::below(std::size_t bound)
{
    // Modulo of the generator's output; a bound of 0 gives 0 rather than dividing by zero.
    return bound == 0 ? 0 : std::size_t(m_random() % bound);
}
