/*
 * Holds sealed files that the page hands over before the commands that use them, keyed by id,
 * until a command takes them. add checks the seals, that the file is regular and of the stated
 * length, and the byte limit. Ids belong to the document named before ':', and a new document
 * discards everything held. Room is made by dropping the uploads that arrived first, and up to 64
 * dropped ids are remembered so that take can tell "dropped" from "not whole". take removes each
 * named upload and reads it whole into a BinaryArgument.
 */
#include "commands/byte_uploads.h"

#include "core/system_error.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <optional>

namespace lumivane::commands {

namespace {

// All four seals are required: without them the file could shrink, grow or change after fstat
// checks its length, or have its seals changed.
constexpr int EVERY_SEAL = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL;

// Enough to tell the calls of the latest drops; an older one is only "not whole".
constexpr size_t DROPS_REMEMBERED = 64;

// The whole file, from its start; nothing when a read fails or it ends early.
std::optional<std::vector<std::uint8_t>> read_whole(int fd, std::uint64_t length)
{
    // pread reads at explicit offsets, leaving the file position alone. EINTR is retried and short
    // reads loop, while a zero read means the file ended early. A length of 0 gives an empty
    // vector.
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

std::string bytes_dropped_text(std::string_view command, std::string_view key)
{
    return fmt::format("command \"{}\": the bytes of argument \"{}\" were dropped: the page left too many bytes "
                       "waiting for their calls",
        command, key);
}

std::string upload_too_long_text(const UnclaimedLimits& limits)
{
    // The shift gives whole MiB, rounded down: a limit of 67108864 shows as 64, and one below 1
    // MiB shows as 0.
    return fmt::format("bytes refused: a page may hand over at most {} MiB at once", limits.bytes >> 20);
}

void ByteUploads::make_room(std::uint64_t length)
{
    // The count test is `>=` so that the new upload still fits. For example, with a limit of 2
    // uploads and 2 held, the oldest one is dropped. The oldest is found by a linear scan over
    // arrival numbers.
    while (!m_uploads.empty() && (m_uploads.size() >= m_limits.uploads || m_held_bytes + length > m_limits.bytes)) {
        auto oldest = std::min_element(m_uploads.begin(), m_uploads.end(),
            [](const auto& a, const auto& b) { return a.second.arrival < b.second.arrival; });
        m_held_bytes -= oldest->second.length;
        m_dropped.push_back(oldest->first);
        // Only the latest 64 drops are kept; an older one is then reported as "not whole".
        if (m_dropped.size() > DROPS_REMEMBERED)
            m_dropped.pop_front();
        m_uploads.erase(oldest);
    }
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

    // Checked before making room, so an upload that could never fit drops nothing else.
    if (length > m_limits.bytes)
        return Error(upload_too_long_text(m_limits));

    // "doc1:3" belongs to "doc1"; an id without ':' is its own document. A change of document also
    // forgets the dropped ids.
    auto document = id.substr(0, id.find(':'));
    if (document != m_document) {
        m_uploads.clear();
        m_dropped.clear();
        m_held_bytes = 0;
        m_document = document;
    }
    // Dropping the same id first keeps m_held_bytes right; emplace would not replace an existing
    // entry.
    drop(id);
    make_room(length);
    // The increasing arrival number orders uploads for make_room.
    m_uploads.emplace(std::string(id), Upload { std::move(file), length, ++m_arrivals });
    m_held_bytes += length;
    return {};
}

void ByteUploads::drop(std::string_view id)
{
    if (auto found = m_uploads.find(id); found != m_uploads.end()) {
        m_held_bytes -= found->second.length;
        m_uploads.erase(found);
    }
}

Result<std::vector<BinaryArgument>> ByteUploads::take(std::string_view command,
    const std::vector<std::pair<std::string, std::string>>& named)
{
    std::vector<BinaryArgument> binary;
    std::optional<std::string> failure;
    for (const auto& [key, id] : named) {
        auto found = m_uploads.find(id);
        if (found == m_uploads.end()) {
            bool was_dropped = std::find(m_dropped.begin(), m_dropped.end(), id) != m_dropped.end();
            // value_or keeps the first failure's text. A missing id gets the "dropped" text only
            // while it is still remembered.
            failure = failure.value_or(was_dropped ? bytes_dropped_text(command, key) : bytes_not_whole_text(command, key));
            continue;
        }
        // Taken away, also when the call fails: a second key naming the same upload gets
        // nothing, and no upload of a failed call stays behind.
        auto upload = std::move(found->second);
        m_held_bytes -= upload.length;
        m_uploads.erase(found);
        // After a failure, the remaining uploads are still removed, but they are not read.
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
