#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

// The status line and header fields of an HTTP/1.x answer, as the storage sends them.
struct HttpResponseHead
{
    // A head longer than this is refused before it ends: a storage sends a few hundred
    // bytes, and an answer whose head never ends would otherwise be held without bound.
    static constexpr qsizetype kMaximumSize = 64 * 1024;

    int status = 0;
    QByteArray reasonPhrase;
    // In the order received; names in lower case, values trimmed.
    QList<std::pair<QByteArray, QByteArray>> fields;

    // Every value of the field joined with ", ", as HTTP reads a repeated field; empty
    // when there is none.
    QByteArray field(QByteArrayView lowerCaseName) const;
    bool hasField(QByteArrayView lowerCaseName) const;

    // Where the head in `bytes` ends (just past its blank line), or -1 while it has not.
    static qsizetype endOf(QByteArrayView bytes);
    // The head in `head` (up to and including its blank line). Nothing, and the reason
    // in `reason`, when it is no HTTP/1.x answer head.
    static std::optional<HttpResponseHead> parse(QByteArrayView head, QString *reason);
};
