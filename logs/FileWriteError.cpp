#include "FileWriteError.h"

#include <cctype>
#include <cerrno>
#include <system_error>

FileWriteError::FileWriteError(const std::string &what, int error)
    : std::runtime_error(error != 0 ? what + ": " + reason(error) : what)
    , m_error(error)
{
}

std::string FileWriteError::reason(int error)
{
    // The system's own words, as every other message of the same cause gives them.
    std::string text = std::generic_category().message(error);
    // Follows a colon inside a sentence.
    if (!text.empty())
        text[0] = char(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}
