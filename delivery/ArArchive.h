#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

// Finding an ELF image in a Unix `ar` archive: the global header "!<arch>\n", then
// members, each a 60-byte header (its data size a decimal text of 10 characters at
// offset 48, the header ending in "`\n") followed by its data, padded to an even
// length. The first member is skipped: it is the symbol table where ar writes one.
// The first of the next few members whose data starts with the ELF magic is the image.
namespace ArArchive {

inline constexpr QByteArrayView kGlobalHeader = "!<arch>\n";
inline constexpr qsizetype kMemberHeaderSize = 60;
inline constexpr qsizetype kMemberSizeOffset = 48;
inline constexpr qsizetype kMemberSizeLength = 10;
inline constexpr qsizetype kMemberEndOffset = 58;
inline constexpr QByteArrayView kMemberEnd = "`\n";
// The image is looked for among this many members behind the first.
inline constexpr int kMembersExamined = 5;

bool looksLikeArchive(QByteArrayView bytes);

// The data of the first examined member that starts with the ELF magic; nothing,
// with the reason in `error`, when there is none or a member header is damaged.
std::optional<QByteArrayView> findElfMember(QByteArrayView archive, QString *error = nullptr);

} // namespace ArArchive
