#pragma once

#include <fcntl.h>
#include <unistd.h>

// Sets the standard error aside while it lives, for a test or benchmark that runs the
// program's logging handler (which writes every line to the console as well as to
// its file) through a flood whose lines would bury its own output.
class QuietStandardError
{
public:
    QuietStandardError()
        : m_saved(::dup(STDERR_FILENO))
    {
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0) {
            ::dup2(null, STDERR_FILENO);
            ::close(null);
        }
    }
    ~QuietStandardError()
    {
        if (m_saved >= 0) {
            ::dup2(m_saved, STDERR_FILENO);
            ::close(m_saved);
        }
    }
    QuietStandardError(const QuietStandardError &) = delete;
    QuietStandardError &operator=(const QuietStandardError &) = delete;

private:
    const int m_saved;
};
