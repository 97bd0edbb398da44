#include "core/regular_file.h"

#include "core/path_names.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace lumivane {

Error not_a_regular_file(const std::filesystem::path& file)
{
    return Error(path_text(file) + " is not a regular file");
}

Result<FileDescriptor> open_regular_file(const std::filesystem::path& file, int extra_flags)
{
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | extra_flags));
    if (fd.get() < 0)
        return Error::from_errno(errno);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        return Error::from_errno(errno);
    if (!S_ISREG(info.st_mode))
        return not_a_regular_file(file);
    // Reads of a regular file never wait anyway; the flag goes so that nothing that shares
    // the descriptor meets it.
    int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0)
        (void)::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

} // namespace lumivane
