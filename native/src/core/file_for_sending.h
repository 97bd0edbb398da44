#pragma once

// A file about to be sent whole. Copying a large file into fresh memory costs more than
// sending it: every page of that memory is faulted in, zeroed and, on a virtual machine,
// backed by the host on its first touch, while the file's bytes are already in the system's
// file cache. So a regular file is read to its end once, which proves that it reads whole
// before anything goes out, and is then read again piece by piece from that cache as it is
// sent. Should it change in between, its reads fail and the transfer stops short of a
// complete request. A file that cannot be read twice (one that reports no size or changes
// while it is checked) is held in memory instead. Only a regular file is sent: a pipe or a
// device could hold the reader for good or never end.

#include "core/file_bytes.h"
#include "core/file_descriptor.h"
#include "core/result.h"

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <variant>

namespace lumivane {

// What a read of a checked file answers once the file is no longer the one that was checked.
inline constexpr std::string_view FILE_CHANGED = "the file changed while it was being sent";

// A regular file that read whole to its end, still open for the reads that send it.
class CheckedFile {
public:
    CheckedFile(CheckedFile&&) noexcept = default;
    CheckedFile& operator=(CheckedFile&&) noexcept = default;

    std::uint64_t size() const { return m_size; }

    // Up to `length` bytes from `offset` into `into`, fewer only at the end. Fails with the
    // system's text when a read fails, and with FILE_CHANGED when the file ends early or
    // its size, modification time or identity are no longer those it was checked with.
    Result<size_t> read_at(std::uint64_t offset, char* into, size_t length) const;

private:
    friend Result<std::variant<FileBytes, CheckedFile>> read_file_for_sending(const std::filesystem::path& file);
    CheckedFile(FileDescriptor fd, const struct stat& identity);

    FileDescriptor m_fd;
    struct stat m_identity {};
    std::uint64_t m_size { 0 };
};

using FileForSending = std::variant<FileBytes, CheckedFile>;

// The file ready to be sent: a CheckedFile for a regular file that reads whole and keeps
// still while it is read, its bytes in memory otherwise. Anything but a regular file is
// refused with "{path} is not a regular file"; other failures are the system's text, as
// with read_file_bytes.
Result<FileForSending> read_file_for_sending(const std::filesystem::path& file);

} // namespace lumivane
