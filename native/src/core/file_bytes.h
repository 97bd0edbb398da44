#pragma once

// A whole file in memory, read for sending. Fresh memory is expensive to take from the
// system the first time each page is touched: for a file of a hundred megabytes that costs
// more than copying the bytes. So the buffer is never zeroed before the read, and a large
// file is read by several threads at once, each into its own stretch of the buffer, which
// shares that cost out.

#include "core/result.h"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string_view>

namespace lumivane {

class FileBytes {
public:
    FileBytes() = default;
    FileBytes(FileBytes&&) noexcept = default;
    FileBytes& operator=(FileBytes&&) noexcept = default;

    std::string_view view() const { return { m_data.get(), m_size }; }
    size_t size() const { return m_size; }

private:
    friend Result<FileBytes> read_file_bytes(int fd);
    explicit FileBytes(size_t capacity);
    void grow(size_t capacity);

    std::unique_ptr<char[]> m_data;
    size_t m_size { 0 };
    size_t m_capacity { 0 };
};

// The file's whole content as it reads up to its end, also when it has grown or shrunk
// since its size was taken. Only a regular file is read (open_regular_file): anything else
// is refused with "{path} is not a regular file". Other errors are the system's text
// (" (os error N)"), as with read_whole_file.
Result<FileBytes> read_file_bytes(const std::filesystem::path& file);
// The same for a file that the caller has opened (and checked), read from its start.
Result<FileBytes> read_file_bytes(int fd);

} // namespace lumivane
