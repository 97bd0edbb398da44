#include "core/fs.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace lumivane::fs {

namespace {

int real_open(const char* path, int flags, mode_t mode)
{
    return ::open(path, flags, mode);
}

const SystemCalls REAL_CALLS { real_open, ::write, ::fsync, ::close, ::rename, ::unlink };

std::atomic<const SystemCalls*> current_calls { &REAL_CALLS };

std::string random_suffix()
{
    static constexpr char ALPHABET[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937 generator { std::random_device {}() };
    std::uniform_int_distribution<size_t> pick(0, sizeof ALPHABET - 2);
    std::string suffix;
    for (int i = 0; i < 10; ++i)
        suffix += ALPHABET[pick(generator)];
    return suffix;
}

// Flushes the folder entry of a rename; failures are not fatal for the data itself.
void sync_folder(const std::filesystem::path& folder)
{
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    system_calls().fsync(fd);
    system_calls().close(fd);
}

Error error_now()
{
    return Error::from_errno(errno);
}

// Writes the bytes, flushes them to disk and closes the descriptor, which is closed on
// every path.
Result<void> fill_and_close(int fd, std::string_view bytes)
{
    const auto& calls = system_calls();
    Result<void> written = write_all(fd, bytes);
    if (!written.is_error() && calls.fsync(fd) != 0)
        written = error_now();
    if (written.is_error()) {
        calls.close(fd);
        return written;
    }
    if (calls.close(fd) != 0)
        return error_now();
    return {};
}

} // namespace

const SystemCalls& real_system_calls()
{
    return REAL_CALLS;
}

const SystemCalls& system_calls()
{
    return *current_calls.load();
}

ScopedSystemCalls::ScopedSystemCalls(const SystemCalls& calls)
    : m_previous(current_calls.exchange(&calls))
{
}

ScopedSystemCalls::~ScopedSystemCalls()
{
    current_calls.store(m_previous);
}

Result<void> write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t written = system_calls().write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return error_now();
        }
        if (written == 0)
            return Error::from_errno(EIO);
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return {};
}

Result<void> replace_file(const std::filesystem::path& target, std::string_view bytes, mode_t mode)
{
    ReplaceStep ignored;
    return replace_file(target, bytes, mode, ignored);
}

Result<void> replace_file(const std::filesystem::path& target, std::string_view bytes, mode_t mode, ReplaceStep& failed_step)
{
    failed_step = ReplaceStep::CreateTemporary;
    struct stat existing {};
    if (::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
        mode = existing.st_mode & 07777;

    const auto& calls = system_calls();
    std::filesystem::path temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temporary = target;
        temporary += ".tmp-" + random_suffix();
        fd = calls.open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0 && errno != EEXIST)
            return error_now();
    }
    if (fd < 0)
        return Error::from_errno(EEXIST);
    failed_step = ReplaceStep::WriteAndRename;

    // open() applies the umask; the file must carry exactly the intended mode.
    if (::fchmod(fd, mode) != 0) {
        int saved = errno;
        calls.close(fd);
        calls.unlink(temporary.c_str());
        return Error::from_errno(saved);
    }
    if (auto written = fill_and_close(fd, bytes); written.is_error()) {
        calls.unlink(temporary.c_str());
        return written.release_error();
    }
    if (calls.rename(temporary.c_str(), target.c_str()) != 0) {
        int saved = errno;
        calls.unlink(temporary.c_str());
        return Error::from_errno(saved);
    }
    sync_folder(target.parent_path());
    return {};
}

Result<void> create_new_file(const std::filesystem::path& target, std::string_view bytes, mode_t mode)
{
    const auto& calls = system_calls();
    int fd = calls.open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0)
        return error_now();
    if (auto written = fill_and_close(fd, bytes); written.is_error()) {
        calls.unlink(target.c_str());
        return written.release_error();
    }
    return {};
}

} // namespace lumivane::fs
