#pragma once

#include <stdexcept>
#include <string>

// Output that could not be written, with the system's reason when there was one
// (errno at the failed write; 0 when there was none).
class FileWriteError : public std::runtime_error
{
public:
    FileWriteError(const std::string &what, int error);

    int error() const { return m_error; }

    // The reason as the user reads it: the system's text, to follow a colon ("no space
    // left on device").
    static std::string reason(int error);

private:
    int m_error;
};
