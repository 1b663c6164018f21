#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

#include <functional>

// Takes an answer body in HTTP's chunked framing as it arrives, in pieces of any size,
// and hands on the data of its chunks at once, as it arrives: a chunk, however large
// it is declared, is never waited for whole.
class ChunkedBodyDecoder
{
public:
    // A chunk's size line (its extensions included) and the trailer after the last
    // chunk are short; longer ones are refused rather than held.
    static constexpr qsizetype kMaximumSizeLine = 4096;
    static constexpr qsizetype kMaximumTrailer = 64 * 1024;

    // Gets the data as it is read; returning false stops the reading.
    using DataSink = std::function<bool(QByteArrayView)>;

    // Reads what `input` holds. False when the framing is broken (see error()) or the
    // sink stopped; what follows the end of the body is left unread.
    bool take(QByteArrayView input, const DataSink &sink);

    // The last chunk and the trailer have been read.
    bool isComplete() const { return m_state == State::Complete; }
    QString error() const { return m_error; }

private:
    enum class State { SizeLine, Data, DataEnd, Trailer, Complete, Broken };

    bool fail(const QString &error);
    bool takeSizeLine(QByteArrayView line);

    State m_state = State::SizeLine;
    QByteArray m_line;
    quint64 m_chunkLeft = 0;
    qsizetype m_trailerSize = 0;
    QString m_error;
};
