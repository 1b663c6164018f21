#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <optional>

// The four octets of a dotted IPv4 address, first octet first, or nothing: exactly
// four parts, each "0" or a decimal number from 1 to 255 of up to three digits (of any
// script), spaces around the address passed over.
std::optional<std::array<uint8_t, 4>> parseIpv4(const QString &text);
