#include "core/system_error.h"

#include "core/result.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace lumivane {

std::string system_error_text(int errnum)
{
    char buffer[256] = {};
    // The GNU strerror_r returns the message, which may or may not live in the buffer.
    const char* text = strerror_r(errnum, buffer, sizeof buffer);
    return std::string(text) + " (os error " + std::to_string(errnum) + ")";
}

Error Error::from_errno(int errnum)
{
    return Error(system_error_text(errnum), errnum);
}

Error Error::from_last_errno()
{
    return from_errno(errno);
}

} // namespace lumivane
