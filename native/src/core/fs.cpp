#include "core/fs.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <linux/falloc.h>
#include <random>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace lumivane::fs {

namespace {

int real_open(const char* path, int flags, mode_t mode)
{
    return ::open(path, flags, mode);
}

int real_exchange(const char* first, const char* second)
{
    return ::renameat2(AT_FDCWD, first, AT_FDCWD, second, RENAME_EXCHANGE);
}

int real_reserve(int fd, off_t offset, off_t length)
{
    return ::fallocate(fd, FALLOC_FL_KEEP_SIZE, offset, length);
}

const SystemCalls REAL_CALLS { real_open, ::write, ::fsync, ::close, ::rename, ::unlink, ::link, real_exchange, real_reserve };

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

// A name of its own beside the target, short enough for any folder whatever the length of
// the target's own name (which may take all 255 bytes a name is allowed), and hidden.
constexpr std::string_view TEMPORARY_PREFIX = ".lumivane-";
constexpr std::string_view TEMPORARY_SUFFIX = ".tmp";

std::filesystem::path temporary_beside(const std::filesystem::path& target)
{
    return target.parent_path() / (std::string(TEMPORARY_PREFIX) + random_suffix() + std::string(TEMPORARY_SUFFIX));
}

// Errors of link() that say the file system has no hard links (FAT, some network shares).
bool lacks_hard_links(int error)
{
    return error == EPERM || error == EOPNOTSUPP || error == ENOSYS || error == EMLINK;
}

// Exclusive creation where no link can be made: a crash part-way can leave a short file.
Result<void> create_new_file_directly(const std::filesystem::path& target, std::string_view bytes, mode_t mode)
{
    const auto& calls = system_calls();
    int fd = calls.open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0)
        return Error::from_last_errno();
    if (auto written = fill_and_close(fd, bytes); written.is_error()) {
        calls.unlink(target.c_str());
        return written.release_error();
    }
    return {};
}

} // namespace

bool is_temporary_name(std::string_view name)
{
    return name.size() > TEMPORARY_PREFIX.size() + TEMPORARY_SUFFIX.size() && name.starts_with(TEMPORARY_PREFIX)
        && name.ends_with(TEMPORARY_SUFFIX);
}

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
            return Error::from_last_errno();
        }
        if (written == 0)
            return Error::from_errno(EIO);
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return {};
}

// Writes the bytes, flushes them to disk and closes the descriptor, which is closed on
// every path.
Result<void> fill_and_close(int fd, std::string_view bytes)
{
    const auto& calls = system_calls();
    Result<void> written = write_all(fd, bytes);
    if (!written.is_error() && calls.fsync(fd) != 0)
        written = Error::from_last_errno();
    if (written.is_error()) {
        calls.close(fd);
        return written;
    }
    if (calls.close(fd) != 0)
        return Error::from_last_errno();
    return {};
}

Result<std::pair<int, std::filesystem::path>> open_temporary_beside(const std::filesystem::path& target, mode_t mode)
{
    for (int attempt = 0; attempt < 16; ++attempt) {
        auto temporary = temporary_beside(target);
        int fd = system_calls().open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0)
            return std::pair { fd, std::move(temporary) };
        if (errno != EEXIST)
            return Error::from_last_errno();
    }
    return Error::from_errno(EEXIST);
}

void sync_folder(const std::filesystem::path& folder)
{
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    system_calls().fsync(fd);
    system_calls().close(fd);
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
    bool replaces = ::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
    if (replaces)
        mode = existing.st_mode & 07777;

    const auto& calls = system_calls();
    auto [fd, temporary] = TRY(open_temporary_beside(target, mode));
    failed_step = ReplaceStep::Write;

    // The new file takes the old one's owner and group where this user may give them (the
    // group needs membership, the owner needs privilege); the mode is set afterwards, as a
    // change of owner clears the set-id bits.
    if (replaces && ::fchown(fd, existing.st_uid, existing.st_gid) != 0)
        (void)::fchown(fd, static_cast<uid_t>(-1), existing.st_gid);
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
    failed_step = ReplaceStep::Rename;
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
    // Written whole under a name of its own, then linked in place: the target appears
    // complete or not at all, even when the process dies half-way. A link never replaces
    // an existing name, so creation stays exclusive.
    auto [fd, temporary] = TRY(open_temporary_beside(target, mode));
    if (auto written = fill_and_close(fd, bytes); written.is_error()) {
        calls.unlink(temporary.c_str());
        return written.release_error();
    }
    int linked = calls.link(temporary.c_str(), target.c_str());
    int link_error = errno;
    calls.unlink(temporary.c_str());
    if (linked == 0) {
        sync_folder(target.parent_path());
        return {};
    }
    if (!lacks_hard_links(link_error))
        return Error::from_errno(link_error);
    return create_new_file_directly(target, bytes, mode);
}

} // namespace lumivane::fs
