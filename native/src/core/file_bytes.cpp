#include "core/file_bytes.h"

#include "core/regular_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace lumivane {

namespace {

// Below a few megabytes the threads cost more than they save.
constexpr size_t BYTES_PER_READER = 4u << 20;
constexpr size_t MAX_READERS = 8;
constexpr size_t GROWTH_STEP = 64u << 10;

// One stretch of the file, read with pread so that the readers share no file position.
struct Stretch {
    size_t offset { 0 };
    size_t length { 0 };
    size_t filled { 0 };
    int error { 0 };

    void read(int fd, char* buffer)
    {
        while (filled < length) {
            ssize_t n = ::pread(fd, buffer + offset + filled, length - filled, static_cast<off_t>(offset + filled));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                error = errno;
                return;
            }
            if (n == 0)
                return; // the file ends early: it shrank since fstat
            filled += static_cast<size_t>(n);
        }
    }
};

std::vector<Stretch> split(size_t size)
{
    size_t hardware = std::max<size_t>(1, std::thread::hardware_concurrency());
    size_t readers = std::clamp<size_t>(size / BYTES_PER_READER, 1, std::min(MAX_READERS, hardware));
    size_t each = (size + readers - 1) / readers;
    std::vector<Stretch> stretches;
    for (size_t offset = 0; stretches.empty() || offset < size; offset += each)
        stretches.push_back({ offset, std::min(each, size - offset) });
    return stretches;
}

void read_all(int fd, char* buffer, std::vector<Stretch>& stretches)
{
    std::vector<std::jthread> readers;
    for (size_t i = 1; i < stretches.size(); ++i) {
        try {
            readers.emplace_back([fd, buffer, &stretch = stretches[i]] { stretch.read(fd, buffer); });
        } catch (const std::system_error&) {
            stretches[i].read(fd, buffer); // no thread to spare: read it here
        }
    }
    stretches[0].read(fd, buffer);
}

} // namespace

FileBytes::FileBytes(size_t capacity)
    : m_data(std::make_unique_for_overwrite<char[]>(capacity))
    , m_capacity(capacity)
{
}

void FileBytes::grow(size_t capacity)
{
    auto data = std::make_unique_for_overwrite<char[]>(capacity);
    std::memcpy(data.get(), m_data.get(), m_size);
    m_data = std::move(data);
    m_capacity = capacity;
}

Result<FileBytes> read_file_bytes(const std::filesystem::path& file)
{
    auto fd = TRY(open_regular_file(file));
    return read_file_bytes(fd.get());
}

Result<FileBytes> read_file_bytes(int fd)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return Error::from_errno(errno);

    // Only a regular file has a size to split and a position to read at; anything else
    // the caller opened is read front to back below, as read() allows.
    bool regular = S_ISREG(info.st_mode);
    size_t expected = regular ? static_cast<size_t>(std::max<off_t>(info.st_size, 0)) : 0;
    FileBytes bytes(expected);
    auto stretches = split(expected);
    read_all(fd, bytes.m_data.get(), stretches);
    // In file order, as one reader front to back would have met them: the first error,
    // or the end of a file that shrank.
    for (const auto& stretch : stretches) {
        if (stretch.error)
            return Error::from_errno(stretch.error);
        bytes.m_size = stretch.offset + stretch.filled;
        if (stretch.filled < stretch.length)
            return bytes;
    }

    // The file may have grown since fstat (or reports no size): read on to its end.
    if (regular && ::lseek(fd, static_cast<off_t>(bytes.m_size), SEEK_SET) < 0)
        return Error::from_errno(errno);
    for (;;) {
        // A full buffer is only grown once the file shows that it has more.
        char probe[4096];
        bool full = bytes.m_size == bytes.m_capacity;
        char* into = full ? probe : bytes.m_data.get() + bytes.m_size;
        ssize_t n = ::read(fd, into, full ? sizeof probe : bytes.m_capacity - bytes.m_size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Error::from_errno(errno);
        if (n == 0)
            return bytes;
        if (full) {
            bytes.grow(std::max(bytes.m_capacity * 2, bytes.m_capacity + GROWTH_STEP));
            std::memcpy(bytes.m_data.get() + bytes.m_size, probe, static_cast<size_t>(n));
        }
        bytes.m_size += static_cast<size_t>(n);
    }
}

} // namespace lumivane
