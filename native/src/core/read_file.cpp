/*
 * Reads a regular file into one string whose size is first taken from fstat. It then reads until
 * read() returns zero, so a file that grew or reports no size still arrives whole, and one that
 * shrank is cut to the bytes that came. A caller can learn whether opening or reading failed.
 */
#include "core/read_file.h"

#include "core/regular_file.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumivane {

Result<std::string> read_whole_file(const std::filesystem::path& file, ReadStep* failed_step)
{
    auto fail_at = [&](ReadStep step, int error) -> Result<std::string> {
        if (failed_step)
            *failed_step = step;
        return Error::from_errno(error);
    };
    auto opened = open_regular_file(file);
    if (opened.is_error()) {
        // A name that opens but leads to something else than a file fails as a read does.
        if (failed_step)
            *failed_step = opened.error().os_error() ? ReadStep::Open : ReadStep::Read;
        return opened.release_error();
    }
    FileDescriptor fd = opened.release_value();
    auto fail = [&](int error) { return fail_at(ReadStep::Read, error); };
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        return fail(errno);
    std::string content;
    // A negative reported size is taken as zero, and the probe below then reads the file.
    content.resize(static_cast<size_t>(std::max<off_t>(info.st_size, 0)));
    size_t filled = 0;
    for (;;) {
        // When the buffer is full, a 4096-byte probe looks for more; a zero from it ends the read
        // with the content exactly filled.
        if (filled == content.size()) {
            // The file may have grown since fstat (or reports no size): look for more.
            char more[4096];
            ssize_t n = ::read(fd.get(), more, sizeof more);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return fail(errno);
            if (n == 0)
                break;
            content.append(more, static_cast<size_t>(n));
            filled = content.size();
            continue;
        }
        ssize_t n = ::read(fd.get(), content.data() + filled, content.size() - filled);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail(errno);
        // The file ended before its reported size, so the unfilled tail is cut off.
        if (n == 0) {
            content.resize(filled);
            break;
        }
        filled += static_cast<size_t>(n);
    }
    return content;
}

} // namespace lumivane
