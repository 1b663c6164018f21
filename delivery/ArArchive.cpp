/*
 * Walks a Unix ar archive's members in order, starting behind its global header. Each member
 * header and size is checked before its data is sliced. The result is a view into the caller's
 * bytes: the data of the first member after member 0 that begins with the ELF magic. That view is
 * only valid while those bytes live. Reasons for failure go through fail, which writes them only
 * when an error pointer was given.
 */
#include "ArArchive.h"

#include "ElfLoading.h"

namespace ArArchive {

namespace {

bool fail(QString *error, const QString &reason)
{
    if (error)
        *error = reason;
    return false;
}

// The member's data size: decimal digits, then blanks up to the field's end.
std::optional<qsizetype> memberSize(QByteArrayView header)
{
    // The size field is bytes 48 to 57 of the 60-byte header. "1234      " gives 1234, while "12
    // 34     " or an all-blank field gives nothing.
    const QByteArrayView field = header.sliced(kMemberSizeOffset, kMemberSizeLength);
    qsizetype size = 0;
    qsizetype digits = 0;
    for (; digits < field.size() && field[digits] >= '0' && field[digits] <= '9'; ++digits)
        size = size * 10 + (field[digits] - '0'); // ten digits stay far below qsizetype's range
    if (digits == 0)
        return std::nullopt;
    for (qsizetype i = digits; i < field.size(); ++i) {
        if (field[i] != ' ')
            return std::nullopt;
    }
    return size;
}

} // namespace

bool looksLikeArchive(QByteArrayView bytes)
{
    return bytes.startsWith(kGlobalHeader);
}

std::optional<QByteArrayView> findElfMember(QByteArrayView archive, QString *error)
{
    if (!looksLikeArchive(archive)) {
        fail(error, QStringLiteral("no ar archive"));
        return std::nullopt;
    }
    qsizetype position = kGlobalHeader.size();
    // Member 0 is only stepped over.
    for (int member = 0; member <= kMembersExamined && position < archive.size(); ++member) {
        if (archive.size() - position < kMemberHeaderSize) {
            fail(error, QStringLiteral("ar member %1 has a cut header").arg(member));
            return std::nullopt;
        }
        const QByteArrayView header = archive.sliced(position, kMemberHeaderSize);
        const std::optional<qsizetype> size = memberSize(header);
        if (!header.sliced(kMemberEndOffset).startsWith(kMemberEnd) || !size) {
            fail(error, QStringLiteral("ar member %1 has a damaged header").arg(member));
            return std::nullopt;
        }
        position += kMemberHeaderSize;
        // The check compares against the bytes remaining rather than adding position and size, so
        // a huge declared size cannot overflow.
        if (*size > archive.size() - position) {
            fail(error,
                 QStringLiteral("ar member %1 (%2 bytes) runs past the end of the archive").arg(member).arg(*size));
            return std::nullopt;
        }
        const QByteArrayView data = archive.sliced(position, *size);
        if (member > 0 && data.startsWith(QByteArrayView(kElfMagic)))
            return data;
        // A 7-byte member is followed by one pad byte, so the next header starts 8 bytes on. A pad
        // past the end ends the loop through its size check.
        position += *size + (*size % 2);
    }
    fail(error,
         QStringLiteral("no ELF image among the %1 members behind the first of the ar archive").arg(kMembersExamined));
    return std::nullopt;
}

} // namespace ArArchive
