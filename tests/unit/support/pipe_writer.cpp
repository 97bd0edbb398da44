#include "support/pipe_writer.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

namespace lumivane::test_support {

// The write end is opened here, read and write, which never waits for a reader: so the pipe
// has its writer from the start, and a reader that comes later sees the end once the writer
// has closed.
PipeWriter::PipeWriter(std::filesystem::path path, std::string bytes)
    : m_path(std::move(path))
    , m_bytes(std::move(bytes))
{
    if (::mkfifo(m_path.c_str(), 0600) != 0)
        throw std::runtime_error("mkfifo failed: " + m_path.string());
    int fd = ::open(m_path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("cannot open the pipe: " + m_path.string());
    m_writer = std::thread([this, fd] {
        for (size_t written = 0; written < m_bytes.size();) {
            ssize_t n = ::write(fd, m_bytes.data() + written, m_bytes.size() - written);
            if (n <= 0)
                break;
            written += static_cast<size_t>(n);
        }
        ::close(fd);
    });
}

// A reader that never came or stopped early leaves the writer waiting on a full pipe: what
// is left is read away here until the writer closes.
PipeWriter::~PipeWriter()
{
    if (m_writer.joinable()) {
        int fd = ::open(m_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        char buffer[1 << 16];
        for (ssize_t n = 1; fd >= 0 && n != 0;) {
            pollfd watched { fd, POLLIN, 0 };
            ::poll(&watched, 1, -1);
            n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                break;
        }
        if (fd >= 0)
            ::close(fd);
    }
    join();
    ::unlink(m_path.c_str());
}

void PipeWriter::join()
{
    if (m_writer.joinable())
        m_writer.join();
}

} // namespace lumivane::test_support
