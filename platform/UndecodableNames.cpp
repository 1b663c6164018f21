/*
 * Lists a folder through readdir by raw bytes, keeps the names that fail UTF-8 decoding and match
 * a suffix, and returns them sorted in escaped form.
 */
#include "UndecodableNames.h"

#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <dirent.h>
#include <memory>

namespace undecodablenames {

QString shown(const QByteArray &name)
{
    QString text;
    for (const char byte : name) {
        const auto value = static_cast<unsigned char>(byte);
        // The backslash is escaped as well, so a name holding the text \x41 shows as \x5cx41 and
        // cannot be mistaken for the byte 0x41.
        if (value >= 0x20 && value < 0x7f && value != '\\')
            text += QLatin1Char(byte);
        else
            text += QStringLiteral("\\x%1").arg(value, 2, 16, QLatin1Char('0'));
    }
    return text;
}

QStringList in(const QString &folder, const QStringList &suffixes)
{
    QStringList names;
    const std::unique_ptr<DIR, int (*)(DIR *)> dir(::opendir(QFile::encodeName(folder).constData()), ::closedir);
    if (!dir)
        return names;
    while (const dirent *entry = ::readdir(dir.get())) {
        const QByteArray name(entry->d_name);
        // A new decoder for each name, so an error in one name is not carried into the next.
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString decoded = decoder(name);
        // Valid names, "." and ".." among them, are skipped; the suffix test uses the decoded
        // text, where the bad bytes have become replacement characters.
        if (!decoder.hasError())
            continue;
        const bool wanted = suffixes.isEmpty()
                            || std::any_of(suffixes.cbegin(), suffixes.cend(),
                                           [&](const QString &s) { return decoded.endsWith(s, Qt::CaseInsensitive); });
        if (wanted)
            names << shown(name);
    }
    names.sort();
    return names;
}

} // namespace undecodablenames
