// Reads arbitrary bytes as the replies of the maker's download storage: as the body of
// an error reply (the storage's error document), and as the version information once
// decrypted (its JSON tables of devices, components and blocks). Nothing may crash.

#include "StorageErrorDocument.h"
#include "VersionTables.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstddef>
#include <cstdint>

namespace {

void require(bool condition)
{
    if (!condition)
        __builtin_trap();
}

void silence(QtMsgType, const QMessageLogContext &, const QString &) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QtMessageHandler previous = qInstallMessageHandler(silence);
    (void)previous;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));

    if (const std::optional<QString> code = storageErrorCode(bytes))
        require(code->size() <= bytes.size());

    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (document.isObject()) {
        const VersionTables tables = VersionTables::fromJson(document.object());
        require(tables.devices.size() + tables.components.size() + tables.blocks.size() <= bytes.size());
    }
    return 0;
}
