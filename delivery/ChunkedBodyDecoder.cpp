/*
 * Decodes HTTP chunked framing with a state machine that lasts across take calls. Size lines,
 * whole or in pieces, gather in m_line until their newline. Chunk data goes straight to the sink
 * in whatever slices arrive, counted down in m_chunkLeft. Each chunk must be followed by an empty
 * line, and the zero-size chunk leads into the trailer, whose first empty line completes the body.
 * Every framing fault goes through fail, which leaves the decoder Broken so each later take
 * returns false.
 */
#include "ChunkedBodyDecoder.h"

#include <limits>

namespace {

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

QByteArrayView withoutLineEnd(QByteArrayView line)
{
    // Both CRLF and a bare LF are accepted as line ends.
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

} // namespace

bool ChunkedBodyDecoder::fail(const QString &error)
{
    m_state = State::Broken;
    m_error = error;
    return false;
}

// "1a2b;name=value": hex digits, then extensions, which are read past.
bool ChunkedBodyDecoder::takeSizeLine(QByteArrayView line)
{
    line = withoutLineEnd(line);
    const qsizetype extension = line.indexOf(';');
    const QByteArrayView digits = (extension < 0 ? line : line.first(extension)).trimmed();
    if (digits.isEmpty())
        return fail(QStringLiteral("a chunk of the answer has no size"));
    quint64 size = 0;
    for (const char c : digits) {
        const int value = hexDigit(c);
        if (value < 0)
            return fail(QStringLiteral("a chunk's size in the answer is no number"));
        // Refuses a digit that would shift bits out of the top: sixteen significant hex digits
        // fit, a seventeenth does not. Leading zeros never trip this because size stays zero.
        if (size > (std::numeric_limits<quint64>::max() >> 4))
            return fail(QStringLiteral("a chunk's size in the answer is beyond any number"));
        size = (size << 4) | quint64(value);
    }
    m_chunkLeft = size;
    m_state = size == 0 ? State::Trailer : State::Data;
    return true;
}

bool ChunkedBodyDecoder::take(QByteArrayView input, const DataSink &sink)
{
    while (!input.isEmpty()) {
        switch (m_state) {
        // Bytes after the body's end are left unread, however many more are passed.
        case State::Complete:
            return true;
        case State::Broken:
            return false;
        case State::Data: {
            // Say 10 bytes are left in the chunk and 4 arrive: all 4 go to the sink and 6 remain,
            // and the next take goes on with the same chunk.
            const qsizetype size = qsizetype(qMin<quint64>(m_chunkLeft, quint64(input.size())));
            m_chunkLeft -= quint64(size);
            if (m_chunkLeft == 0)
                m_state = State::DataEnd;
            const QByteArrayView data = input.first(size);
            input = input.sliced(size);
            if (!sink(data))
                return false;
            break;
        }
        case State::SizeLine:
        case State::DataEnd:
        case State::Trailer: {
            const qsizetype newline = input.indexOf('\n');
            // Without a newline the whole input joins the pending line. The limits below are
            // checked on every piece, so a line that never ends is not held without bound.
            const qsizetype taken = newline < 0 ? input.size() : newline + 1;
            m_line.append(input.first(taken));
            input = input.sliced(taken);
            // The trailer's limit counts all its lines together, while the size-line limit applies
            // to each line alone.
            if (m_state == State::Trailer) {
                m_trailerSize += taken;
                if (m_trailerSize > kMaximumTrailer)
                    return fail(
                        QStringLiteral("the answer's trailer is longer than %1 KB").arg(kMaximumTrailer / 1024));
            } else if (m_line.size() > kMaximumSizeLine) {
                return fail(
                    QStringLiteral("a chunk's size line in the answer is longer than %1 bytes").arg(kMaximumSizeLine));
            }
            if (newline < 0)
                break;
            const QByteArray line = std::exchange(m_line, {});
            // After a chunk's data only its line end may come; any other byte means the data ran
            // longer than its declared size.
            if (m_state == State::DataEnd) {
                if (!withoutLineEnd(line).isEmpty())
                    return fail(QStringLiteral("a chunk of the answer is longer than its size says"));
                m_state = State::SizeLine;
            } else if (m_state == State::SizeLine) {
                if (!takeSizeLine(line))
                    return false;
            } else if (withoutLineEnd(line).isEmpty()) {
                m_state = State::Complete;
            }
            break;
        }
        }
    }
    return m_state != State::Broken;
}
