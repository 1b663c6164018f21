#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

// Whether the program fits the address space it is given (ulimit -v), told before it
// starts: below what it needs, the QML engine and the charts fail one allocation after
// the other and the process ends in a crash, at some limits without a word.
namespace halvora::startup {

// What the program needs: about 0.9 GiB once its window is up, 1.3 GiB a minute into
// plotting sixteen of a board's 64 streamed signals (their samples grow to 256 MiB),
// and room for a log export (docs/capacities.md).
inline constexpr quint64 kNeededAddressSpace = quint64(2) << 30;

// The limit on this process's address space; nothing when there is none.
std::optional<quint64> addressSpaceLimit();

// Why the program cannot run within `limit` bytes of address space, or an empty text
// when it can (also without a limit).
QString addressSpaceProblem(std::optional<quint64> limit);

} // namespace halvora::startup
