#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// What an ELF file must be to run on a board: a 32-bit ARM executable. Read from the
// file header alone, before anything else of the file is read.
class BoardExecutableCheck
{
public:
    // The bytes read for the check: the 32-bit ELF file header.
    static constexpr qsizetype kHeaderSize = 52;

    // Nothing when the header is that of a 32-bit ARM executable; otherwise what the
    // file is instead, as words for the user ("a 64-bit shared library for x86-64").
    static std::optional<QString> refusal(const QByteArray &header);
};
