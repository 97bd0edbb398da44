#include "core/file_for_sending.h"

#include "core/regular_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace lumivane {

namespace {

constexpr size_t CHECK_BUFFER = 256u << 10;

// Every write to the file's bytes moves its modification time. The change time is left out:
// it also moves when the file is renamed over or unlinked, which leaves its bytes whole.
bool same_file(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec
        && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Reads the file from its start to its end without keeping the bytes, as read() would meet
// them: the answer is how many there were. Splicing into /dev/null reads each page into the
// file cache and reports a failing read as read() does, without copying a byte; where the
// file system cannot splice, the bytes pass through one small buffer.
Result<std::uint64_t> read_to_end(int fd)
{
    FileDescriptor sink(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    off_t offset = 0;
    while (sink.get() >= 0) {
        ssize_t n = ::sendfile(sink.get(), fd, &offset, 1u << 30);
        if (n > 0)
            continue;
        if (n == 0)
            return static_cast<std::uint64_t>(offset);
        if (errno == EINTR)
            continue;
        if (errno != EINVAL && errno != ENOSYS)
            return Error::from_errno(errno);
        break;
    }
    std::vector<char> buffer(CHECK_BUFFER);
    for (;;) {
        ssize_t n = ::pread(fd, buffer.data(), buffer.size(), offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Error::from_errno(errno);
        if (n == 0)
            return static_cast<std::uint64_t>(offset);
        offset += n;
    }
}

} // namespace

CheckedFile::CheckedFile(FileDescriptor fd, const struct stat& identity)
    : m_fd(std::move(fd))
    , m_identity(identity)
    , m_size(static_cast<std::uint64_t>(identity.st_size))
{
}

Result<size_t> CheckedFile::read_at(std::uint64_t offset, char* into, size_t length) const
{
    size_t wanted = static_cast<size_t>(std::min<std::uint64_t>(length, m_size - std::min(offset, m_size)));
    size_t filled = 0;
    while (filled < wanted) {
        ssize_t n = ::pread(m_fd.get(), into + filled, wanted - filled, static_cast<off_t>(offset + filled));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Error::from_errno(errno);
        if (n == 0)
            return Error(std::string(FILE_CHANGED));
        filled += static_cast<size_t>(n);
    }
    // Every piece is checked, not just the last: a change is seen before the next one goes.
    struct stat now {};
    if (::fstat(m_fd.get(), &now) != 0)
        return Error::from_errno(errno);
    if (!same_file(now, m_identity))
        return Error(std::string(FILE_CHANGED));
    return filled;
}

Result<FileForSending> read_file_for_sending(const std::filesystem::path& file)
{
    auto fd = TRY(open_regular_file(file));
    struct stat before {};
    if (::fstat(fd.get(), &before) != 0)
        return Error::from_errno(errno);
    if (before.st_size > 0) {
        auto length = TRY(read_to_end(fd.get()));
        struct stat after {};
        if (::fstat(fd.get(), &after) != 0)
            return Error::from_errno(errno);
        if (length == static_cast<std::uint64_t>(before.st_size) && same_file(before, after))
            return FileForSending(CheckedFile(std::move(fd), before));
    }
    return FileForSending(TRY(read_file_bytes(fd.get())));
}

} // namespace lumivane
