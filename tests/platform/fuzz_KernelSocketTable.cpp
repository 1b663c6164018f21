// Reads arbitrary bytes as rows of the kernel's TCP tables. The reader must not fail,
// and what it takes for a row is one socket of one family.

#include "KernelSocketTable.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::optional<KernelSocketRow> row = parseKernelSocketRow(QByteArrayView(reinterpret_cast<const char *>(data),
                                                                                   qsizetype(size)));
    if (row && row->localAddress.protocol() != row->remoteAddress.protocol())
        __builtin_trap();
    return 0;
}
