/*
 * Streams a response body through zlib. The constructor opens an inflate stream set for gzip or
 * zlib framing, and take feeds each arriving piece to it. inflate drains the output in 64 KB
 * pieces into the sink until zlib has nothing more to give. For "deflate", the first input is also
 * kept in Stream::start. If zlib rejects the data before producing any output, the stream is
 * reopened for raw DEFLATE and the kept bytes are decoded again. Identity passes input straight
 * through.
 */
#include "ContentDecoder.h"

#include <QByteArray>

#include <zlib.h>

#include <array>

namespace {

// Adding 16 to the window bits makes zlib expect a gzip wrapper, and a negative value selects raw
// DEFLATE with no wrapper.
constexpr int kGzipWindow = 15 + 16;
constexpr int kZlibWindow = 15;
constexpr int kRawDeflateWindow = -15;
constexpr std::size_t kOutputPiece = 64 * 1024;

} // namespace

struct ContentDecoder::Stream
{
    z_stream z{};
    bool open = false;
    // Bytes taken in so far: a "deflate" answer that is raw DEFLATE rather than a zlib
    // stream, as some servers send, fails on its first bytes and is read again raw.
    QByteArray start;

    bool init(int window)
    {
        // Any open stream is ended first, so reopening for the raw retry does not leave the old
        // zlib state allocated.
        end();
        z = z_stream{};
        open = inflateInit2(&z, window) == Z_OK;
        return open;
    }
    void end()
    {
        if (open)
            inflateEnd(&z);
        open = false;
    }
    ~Stream() { end(); }
};

std::optional<ContentDecoder::Coding> ContentDecoder::codingFor(QByteArrayView contentEncoding)
{
    // The name is trimmed and matched without case, so " GZip " gives Gzip and an empty field
    // gives Identity.
    const QByteArray coding = contentEncoding.trimmed().toByteArray().toLower();
    if (coding.isEmpty() || coding == "identity")
        return Coding::Identity;
    if (coding == "gzip" || coding == "x-gzip")
        return Coding::Gzip;
    if (coding == "deflate")
        return Coding::Deflate;
    return std::nullopt;
}

ContentDecoder::ContentDecoder(Coding coding)
    : m_coding(coding)
{
    if (coding == Coding::Identity)
        return;
    m_stream = std::make_unique<Stream>();
    // A failed init sets m_error, so every later take returns false.
    if (!m_stream->init(coding == Coding::Gzip ? kGzipWindow : kZlibWindow))
        m_error = QStringLiteral("out of memory");
}

ContentDecoder::~ContentDecoder() = default;

bool ContentDecoder::isComplete() const
{
    return m_coding == Coding::Identity || m_ended;
}

bool ContentDecoder::take(QByteArrayView input, const Sink &sink)
{
    if (!m_error.isEmpty())
        return false;
    if (m_coding == Coding::Identity)
        return input.isEmpty() || sink(input);
    // The size check comes before the append, so the kept start can pass 64 KB by one piece; once
    // output has appeared, m_triedRaw stops the keeping.
    if (m_coding == Coding::Deflate && !m_triedRaw && m_stream->start.size() < 64 * 1024)
        m_stream->start.append(input);
    return inflate(input, sink);
}

bool ContentDecoder::inflate(QByteArrayView input, const Sink &sink)
{
    std::array<unsigned char, kOutputPiece> output;
    z_stream &z = m_stream->z;
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(input.data()));
    z.avail_in = uInt(input.size());
    // Output may still be pending once the input is used up: it goes on until a call
    // leaves room in the output piece.
    while (!m_ended) {
        z.next_out = output.data();
        z.avail_out = uInt(output.size());
        const int result = ::inflate(&z, Z_NO_FLUSH);
        const std::size_t made = output.size() - z.avail_out;
        // Only a data error before any output counts as a wrapper mismatch. The whole kept start,
        // this piece included, is then decoded from the beginning by the raw stream.
        if (result == Z_DATA_ERROR && m_coding == Coding::Deflate && !m_triedRaw && z.total_out == 0) {
            m_triedRaw = true;
            const QByteArray start = std::exchange(m_stream->start, {});
            if (!m_stream->init(kRawDeflateWindow))
                break;
            return inflate(start, sink);
        }
        // Z_BUF_ERROR only means zlib could make no progress, so it is not treated as damage.
        if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
            m_error = QStringLiteral("its packed data is damaged");
            return false;
        }
        if (made > 0) {
            m_triedRaw = true;
            m_stream->start.clear();
            if (!sink(QByteArrayView(reinterpret_cast<const char *>(output.data()), qsizetype(made))))
                return false;
        }
        m_ended = result == Z_STREAM_END;
        // The loop stops when the input is used up and the output piece was not filled, leaving
        // nothing pending, or when a call made no progress at all.
        if ((z.avail_in == 0 && z.avail_out > 0) || (result == Z_BUF_ERROR && made == 0))
            break;
    }
    return true;
}
