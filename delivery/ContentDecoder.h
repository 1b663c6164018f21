#pragma once

#include <QByteArrayView>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// Undoes the content coding an answer names ("gzip", "deflate" or none) as the body
// arrives, handing on what it unpacks piece by piece, so that what a small body
// unpacks to is counted as it is made and never held whole.
class ContentDecoder
{
public:
    enum class Coding { Identity, Gzip, Deflate };

    // Gets the unpacked bytes as they are made; returning false stops the decoding.
    using Sink = std::function<bool(QByteArrayView)>;

    // The coding a Content-Encoding field names; nothing for one this program cannot read.
    static std::optional<Coding> codingFor(QByteArrayView contentEncoding);

    explicit ContentDecoder(Coding coding);
    ~ContentDecoder();
    ContentDecoder(const ContentDecoder &) = delete;
    ContentDecoder &operator=(const ContentDecoder &) = delete;

    // False when the packed data is damaged (see error()) or the sink stopped.
    bool take(QByteArrayView input, const Sink &sink);
    // The packed data has ended where its format says; always true without a coding.
    bool isComplete() const;
    QString error() const { return m_error; }

private:
    struct Stream;

    bool inflate(QByteArrayView input, const Sink &sink);

    Coding m_coding;
    std::unique_ptr<Stream> m_stream;
    bool m_ended = false;
    bool m_triedRaw = false;
    QString m_error;
};
