// Reads arbitrary bytes as a model file of the board simulator (--model): the model
// is read or refused with a reason. Nothing may crash.

#include "MonitoringModelFile.h"

#include <cstddef>
#include <cstdint>

namespace {

void require(bool condition)
{
    if (!condition)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    QString error;
    const std::optional<MonitoringModel> model = MonitoringModelFile::parse(bytes, &error);
    require(model.has_value() || !error.isEmpty());
    return 0;
}
