/*
 * Reads the process's soft limit on address space, then turns a limit below kNeededAddressSpace
 * into a message for the user; a failed query or no limit yields no message.
 */
#include "AddressSpaceCheck.h"

#include <QLocale>

#include <sys/resource.h>

namespace halvora::startup {

std::optional<quint64> addressSpaceLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::nullopt;
    return quint64(limit.rlim_cur);
}

QString addressSpaceProblem(std::optional<quint64> limit)
{
    if (!limit || *limit >= kNeededAddressSpace)
        return {};
    // In the units the shell's ulimit -v takes: KiB.
    const QLocale english(QLocale::English);
    // A 1 GiB limit shows as 1,024 MiB (ulimit -v 1048576), beside 2,048 MiB and 2097152 needed.
    return QStringLiteral("its address space is limited to %1 MiB (ulimit -v %2), and it needs %3 MiB: raise the "
                          "limit to %4 or more, or remove it (ulimit -v unlimited)")
        .arg(english.toString(*limit >> 20), QString::number(*limit >> 10), english.toString(kNeededAddressSpace >> 20),
             QString::number(kNeededAddressSpace >> 10));
}

} // namespace halvora::startup
