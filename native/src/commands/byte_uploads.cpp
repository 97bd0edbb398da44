#include "commands/byte_uploads.h"

#include "core/system_error.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>

namespace lumivane::commands {

namespace {

constexpr int EVERY_SEAL = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL;

// The whole file, from its start; nothing when a read fails or it ends early.
std::optional<std::vector<std::uint8_t>> read_whole(int fd, std::uint64_t length)
{
    std::vector<std::uint8_t> bytes(length);
    std::uint64_t at = 0;
    while (at < length) {
        ssize_t got = ::pread(fd, bytes.data() + at, length - at, static_cast<off_t>(at));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return std::nullopt;
        at += static_cast<std::uint64_t>(got);
    }
    return bytes;
}

} // namespace

std::string bytes_not_whole_text(std::string_view command, std::string_view key)
{
    return fmt::format("command \"{}\": the bytes of argument \"{}\" did not arrive whole", command, key);
}

Result<void> ByteUploads::add(std::string_view id, FileDescriptor file, std::uint64_t length)
{
    int seals = fcntl(file.get(), F_GET_SEALS);
    if (seals < 0 || (seals & EVERY_SEAL) != EVERY_SEAL)
        return Error("the bytes were not sealed");
    struct stat status {};
    if (fstat(file.get(), &status) != 0)
        return Error("the bytes could not be checked: " + system_error_text(errno));
    if (!S_ISREG(status.st_mode) || static_cast<std::uint64_t>(status.st_size) != length)
        return Error("the bytes did not arrive whole");

    auto document = id.substr(0, id.find(':'));
    if (document != m_document) {
        m_uploads.clear();
        m_document = document;
    }
    m_uploads.insert_or_assign(std::string(id), Upload { std::move(file), length });
    return {};
}

void ByteUploads::drop(std::string_view id)
{
    if (auto found = m_uploads.find(id); found != m_uploads.end())
        m_uploads.erase(found);
}

Result<std::vector<BinaryArgument>> ByteUploads::take(std::string_view command,
    const std::vector<std::pair<std::string, std::string>>& named)
{
    std::vector<BinaryArgument> binary;
    std::optional<std::string> failure;
    for (const auto& [key, id] : named) {
        auto found = m_uploads.find(id);
        if (found == m_uploads.end()) {
            failure = failure.value_or(bytes_not_whole_text(command, key));
            continue;
        }
        // Taken away, also when the call fails: a second key naming the same upload gets
        // nothing, and no upload of a failed call stays behind.
        auto upload = std::move(found->second);
        m_uploads.erase(found);
        if (failure)
            continue;
        auto bytes = read_whole(upload.file.get(), upload.length);
        if (!bytes) {
            failure = bytes_not_whole_text(command, key);
            continue;
        }
        binary.push_back({ key, std::move(*bytes) });
    }
    if (failure)
        return Error(std::move(*failure));
    return binary;
}

} // namespace lumivane::commands
