// Reads arbitrary bytes as the replies of the maker's download storage: as an answer's
// head, as a chunked body, as a packed body (gzip and deflate), as the body of an
// error reply (the storage's error document), and as the version information once
// decrypted (its JSON tables of devices, components and blocks). Nothing may crash,
// and no reader hands on more than its bound lets through.

#include "ChunkedBodyDecoder.h"
#include "ContentDecoder.h"
#include "HttpResponseHead.h"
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

    const qsizetype headEnd = HttpResponseHead::endOf(bytes);
    require(headEnd <= bytes.size());
    if (headEnd > 0) {
        QString reason;
        const std::optional<HttpResponseHead> head = HttpResponseHead::parse(QByteArrayView(bytes).first(headEnd),
                                                                             &reason);
        require(head.has_value() || !reason.isEmpty());
    }

    // A chunked body yields no more than it holds, read whole or in pieces of 7.
    qint64 whole = 0;
    ChunkedBodyDecoder once;
    once.take(bytes, [&whole](QByteArrayView piece) {
        whole += piece.size();
        return true;
    });
    require(whole <= bytes.size());
    qint64 pieces = 0;
    ChunkedBodyDecoder piecewise;
    for (qsizetype at = 0; at < bytes.size(); at += 7) {
        if (!piecewise.take(QByteArrayView(bytes).sliced(at, qMin<qsizetype>(7, bytes.size() - at)),
                            [&pieces](QByteArrayView piece) {
                                pieces += piece.size();
                                return true;
                            }))
            break;
    }
    require(pieces == whole || !once.error().isEmpty());

    // A packed body is unpacked piece by piece and stops when told to.
    for (const auto coding : {ContentDecoder::Coding::Gzip, ContentDecoder::Coding::Deflate}) {
        ContentDecoder decoder(coding);
        qint64 unpacked = 0;
        decoder.take(bytes, [&unpacked](QByteArrayView piece) {
            unpacked += piece.size();
            return unpacked < (qint64(1) << 24);
        });
        require(unpacked < (qint64(1) << 24) + (qint64(1) << 16));
    }

    if (const std::optional<QString> code = storageErrorCode(bytes))
        require(code->size() <= bytes.size());

    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (document.isObject()) {
        const VersionTables tables = VersionTables::fromJson(document.object());
        require(tables.devices.size() + tables.components.size() + tables.blocks.size() <= bytes.size());
    }
    return 0;
}
