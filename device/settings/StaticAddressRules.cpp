#include "StaticAddressRules.h"

#include "Ipv4Text.h"

#include <cstdint>
#include <optional>

namespace {

std::optional<uint32_t> toNumber(const QString &text)
{
    const auto octets = parseIpv4(text);
    if (!octets)
        return std::nullopt;
    return uint32_t((*octets)[0]) << 24 | uint32_t((*octets)[1]) << 16 | uint32_t((*octets)[2]) << 8
           | uint32_t((*octets)[3]);
}

// The mask when the board can work with it.
std::optional<uint32_t> usableMask(const QString &text)
{
    const auto mask = toNumber(text);
    if (!mask || !StaticAddressRules::maskRefusal(text).isEmpty())
        return std::nullopt;
    return mask;
}

} // namespace

QString StaticAddressRules::maskRefusal(const QString &mask)
{
    const auto value = toNumber(mask);
    if (!value)
        return {};
    // The host part: the zeros at the end, and no one after the first zero.
    const uint32_t hosts = ~*value;
    if (*value == 0 || (hosts & (hosts + 1)) != 0)
        return tr("Not a subnet mask such as 255.255.255.0");
    // 255.255.255.254 and 255.255.255.255 leave no address beside the board's.
    if (hosts < 3)
        return tr("Leaves no room for the board and its gateway");
    return {};
}

QString StaticAddressRules::addressRefusal(const QString &address, const QString &mask)
{
    const auto value = toNumber(address);
    const auto subnetMask = usableMask(mask);
    if (!value || !subnetMask)
        return {};
    const uint32_t host = *value & ~*subnetMask;
    if (host == 0)
        return tr("This is the subnet's network address");
    if (host == ~*subnetMask)
        return tr("This is the subnet's broadcast address");
    return {};
}

QString StaticAddressRules::gatewayRefusal(const QString &gateway, const QString &address, const QString &mask)
{
    const auto value = toNumber(gateway);
    const auto board = toNumber(address);
    const auto subnetMask = usableMask(mask);
    if (!value || !board || !subnetMask || !addressRefusal(address, mask).isEmpty())
        return {};
    if ((*value & *subnetMask) != (*board & *subnetMask))
        return tr("Not in the static IP's subnet");
    // The board would send everything leaving its subnet to itself.
    if (*value == *board)
        return tr("This is the static IP itself");
    return addressRefusal(gateway, mask);
}
