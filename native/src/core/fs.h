#pragma once

// File writes that never leave a half-written file behind. The system calls go through
// one table so that tests can make a write fail part-way (a full disk, an I/O error).

#include "core/result.h"

#include <filesystem>
#include <string_view>
#include <utility>
#include <sys/types.h>

namespace lumivane::fs {

struct SystemCalls {
    int (*open)(const char* path, int flags, mode_t mode);
    ssize_t (*write)(int fd, const void* data, size_t size);
    int (*fsync)(int fd);
    int (*close)(int fd);
    int (*rename)(const char* from, const char* to);
    int (*unlink)(const char* path);
    int (*link)(const char* from, const char* to);
    // Swaps the two names atomically (renameat2 with RENAME_EXCHANGE); both must exist.
    int (*exchange)(const char* first, const char* second);
    // Reserves the blocks of [offset, offset + length) without changing the file's size
    // (fallocate with FALLOC_FL_KEEP_SIZE).
    int (*reserve)(int fd, off_t offset, off_t length);
};

const SystemCalls& real_system_calls();

// Replaces the system calls for the lifetime of the object (tests only).
class ScopedSystemCalls {
public:
    explicit ScopedSystemCalls(const SystemCalls& calls);
    ~ScopedSystemCalls();
    ScopedSystemCalls(const ScopedSystemCalls&) = delete;
    ScopedSystemCalls& operator=(const ScopedSystemCalls&) = delete;

private:
    const SystemCalls* m_previous;
};

const SystemCalls& system_calls();

// Writes the whole buffer, retrying on EINTR and short writes.
Result<void> write_all(int fd, std::string_view bytes);

// Writes the bytes, flushes them to disk and closes the descriptor, which is closed on
// every path.
Result<void> fill_and_close(int fd, std::string_view bytes);

// Whether a file name is one that the temporary files beside a target are given
// (".lumivane-….tmp"): a run that was killed while writing can leave one behind.
bool is_temporary_name(std::string_view name);

// A fresh hidden file beside `target`, opened for writing with `mode` (less the umask).
Result<std::pair<int, std::filesystem::path>> open_temporary_beside(const std::filesystem::path& target, mode_t mode);

// Flushes a folder's entries after a rename or a link; failures are not fatal for the data.
void sync_folder(const std::filesystem::path& folder);

// Replaces `target` with `bytes`: writes a temporary file in the same folder, flushes it to
// disk and renames it over the target. On any failure the temporary file is removed and the
// old target is left as it was. A new file gets `mode`; an existing one keeps its own mode,
// and its owner and group where this user may set them.
Result<void> replace_file(const std::filesystem::path& target, std::string_view bytes, mode_t mode = 0644);

// Which step of replace_file failed: creating the temporary file (nothing was written),
// writing and flushing it, or renaming it over the target.
enum class ReplaceStep { CreateTemporary, Write, Rename };

// As above; on failure, `failed_step` tells which step it was.
Result<void> replace_file(const std::filesystem::path& target, std::string_view bytes, mode_t mode, ReplaceStep& failed_step);

// Creates `target` exclusively (it must not exist) with `bytes` in it, whole or not at all:
// no failure, not even the end of the process, leaves a partial file under that name.
// EEXIST is reported with os_error() == EEXIST.
Result<void> create_new_file(const std::filesystem::path& target, std::string_view bytes, mode_t mode = 0644);

} // namespace lumivane::fs
