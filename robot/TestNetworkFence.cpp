#include "TestNetworkFence.h"

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <string>

namespace ostrel::infra {

namespace {

// The network namespace a link of /proc names ("net:[4026531833]"); empty when it
// cannot be read.
std::string networkNamespace(const char *link)
{
    std::array<char, 64> target{};
    const ssize_t length = ::readlink(link, target.data(), target.size() - 1);
    return length > 0 ? std::string(target.data(), std::size_t(length)) : std::string();
}

// Read while the program starts, before any test can have entered a namespace of its own.
const std::string startingNamespace = networkNamespace("/proc/self/ns/net");

} // namespace

bool mayAskLocalNetworks()
{
    if (std::getenv("HALVORA_LOOPBACK_ONLY") == nullptr)
        return true;
    const std::string current = networkNamespace("/proc/thread-self/ns/net");
    // A namespace that cannot be told apart from the machine's is taken for it.
    return !startingNamespace.empty() && !current.empty() && current != startingNamespace;
}

} // namespace ostrel::infra
