#include "HttpResponseHead.h"

namespace {

bool isToken(QByteArrayView name)
{
    if (name.isEmpty())
        return false;
    for (const char c : name) {
        const bool alphanumeric = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!alphanumeric && !QByteArrayView("!#$%&'*+-.^_`|~").contains(c))
            return false;
    }
    return true;
}

} // namespace

QByteArray HttpResponseHead::field(QByteArrayView lowerCaseName) const
{
    QByteArray joined;
    for (const auto &[name, value] : fields) {
        if (name != lowerCaseName)
            continue;
        if (!joined.isEmpty())
            joined += ", ";
        joined += value;
    }
    return joined;
}

bool HttpResponseHead::hasField(QByteArrayView lowerCaseName) const
{
    for (const auto &field : fields) {
        if (field.first == lowerCaseName)
            return true;
    }
    return false;
}

// Lines end in CRLF; a bare LF is taken too, as HTTP asks of a tolerant reader.
qsizetype HttpResponseHead::endOf(QByteArrayView bytes)
{
    qsizetype lineStart = 0;
    for (qsizetype at = bytes.indexOf('\n'); at >= 0; at = bytes.indexOf('\n', at + 1)) {
        const qsizetype lineLength = at - lineStart;
        if (lineLength == 0 || (lineLength == 1 && bytes.at(lineStart) == '\r')) {
            if (lineStart > 0)
                return at + 1;
        }
        lineStart = at + 1;
    }
    return -1;
}

std::optional<HttpResponseHead> HttpResponseHead::parse(QByteArrayView head, QString *reason)
{
    const auto refuse = [reason](const QString &why) -> std::optional<HttpResponseHead> {
        if (reason)
            *reason = why;
        return std::nullopt;
    };
    QList<QByteArrayView> lines;
    qsizetype lineStart = 0;
    for (qsizetype at = head.indexOf('\n'); at >= 0; at = head.indexOf('\n', at + 1)) {
        QByteArrayView line = head.sliced(lineStart, at - lineStart);
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            break;
        lines.append(line);
        lineStart = at + 1;
    }
    if (lines.isEmpty())
        return refuse(QStringLiteral("the answer has no status line"));

    // "HTTP/1.1 200 OK": the version, a three-digit code and a reason that may be empty.
    const QByteArrayView statusLine = lines.takeFirst();
    if (!statusLine.startsWith("HTTP/1.") || statusLine.size() < 12 || statusLine.at(8) != ' ')
        return refuse(QStringLiteral("the answer is no HTTP/1 answer"));
    HttpResponseHead parsed;
    for (qsizetype i = 9; i < 12; ++i) {
        const char digit = statusLine.at(i);
        if (digit < '0' || digit > '9')
            return refuse(QStringLiteral("the answer's status is no number"));
        parsed.status = parsed.status * 10 + (digit - '0');
    }
    if (statusLine.size() > 12 && statusLine.at(12) != ' ')
        return refuse(QStringLiteral("the answer's status is no number"));
    parsed.reasonPhrase = statusLine.sliced(qMin<qsizetype>(13, statusLine.size())).toByteArray();

    for (const QByteArrayView line : std::as_const(lines)) {
        // A line folded onto the one before it is obsolete, and refused as HTTP allows.
        if (line.startsWith(' ') || line.startsWith('\t'))
            return refuse(QStringLiteral("the answer folds a header line"));
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0 || !isToken(line.first(colon)))
            return refuse(QStringLiteral("the answer has a header line without a name"));
        parsed.fields.append({line.first(colon).toByteArray().toLower(),
                              line.sliced(colon + 1).trimmed().toByteArray()});
    }
    return parsed;
}
