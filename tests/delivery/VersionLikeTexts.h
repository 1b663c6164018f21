/*
 * Generates rapidcheck texts for property tests: a random list of piece indices is drawn and
 * mapped to the concatenation of the chosen pieces.
 */
#pragma once

#include <QString>

#include <rapidcheck.h>

#include <vector>

// Texts made of pieces that versions, words and links are made of.
inline rc::Gen<QString> versionLikeTexts()
{
    // "." appears three times among the 27 pieces, so a dot is drawn three times as often as any
    // other single piece.
    static const std::vector<QString> pieces{"0",          "1",           "7", "42", "007", "2147483647", "2147483648",
                                             "4294967296", "99999999999", ".", ".",  ".",   "-",          "+",
                                             "rc",         "beta",        "a", "Z",  " ",   "\n",         "http://",
                                             "/",          "v",           "é", "٣",  "_",   "--"};
    // inRange excludes its upper bound, so every index is valid; an empty index list yields an
    // empty text.
    return rc::gen::map(rc::gen::container<std::vector<std::size_t>>(rc::gen::inRange<std::size_t>(0, pieces.size())),
                        [](const std::vector<std::size_t> &chosen) {
                            QString text;
                            for (const std::size_t piece : chosen)
                                text += pieces[piece];
                            return text;
                        });
}
