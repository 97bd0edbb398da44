#pragma once

// Byte arguments that the page bridge hands over ahead of their call, through the content
// process's byte channel: each upload arrives whole, as a memory file sealed against every
// change, under an id that the call names. The bridge sends the call only once the window
// has answered that it holds the bytes, so a call finds its uploads here.
//
// An upload id is "<document>:<number>", the document's part made fresh for every page the
// bridge runs in. An upload ends when its call takes it or the bridge drops it; one that a
// page left unclaimed when it went away goes when the next page hands over an upload.
// A document holds only so many unclaimed uploads, and so many bytes in them: past either
// bound the oldest goes, and the call that names it later is told why.

#include "commands/command.h"
#include "core/file_descriptor.h"
#include "core/result.h"

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumivane::commands {

// How much one document may hold in uploads that no call has taken yet. The bytes leave
// room for a 500 MB download waiting beside a few small ones.
struct UnclaimedLimits {
    size_t uploads = 4;
    std::uint64_t bytes = std::uint64_t { 1 } << 30;
};

class ByteUploads {
public:
    explicit ByteUploads(UnclaimedLimits limits = {})
        : m_limits(limits)
    {
    }

    // Holds `file` as upload `id`; refuses, with the reason, a file that is not sealed
    // against every change or whose length is not `length`, or longer than the bytes a
    // document may hold. Drops the oldest uploads held until the new one fits the limits.
    Result<void> add(std::string_view id, FileDescriptor file, std::uint64_t length);

    void drop(std::string_view id);

    // The byte arguments of a call of `command`, one for each (key, upload id) pair, read
    // from its upload, which is taken away. Fails when a named upload is not held (twice
    // named, dropped, never whole) or cannot be read; one dropped to keep the limits says so.
    Result<std::vector<BinaryArgument>> take(std::string_view command,
        const std::vector<std::pair<std::string, std::string>>& named);

    size_t size() const { return m_uploads.size(); }

private:
    struct Upload {
        FileDescriptor file;
        std::uint64_t length;
        std::uint64_t arrival;
    };

    void make_room(std::uint64_t length);

    UnclaimedLimits m_limits;
    std::string m_document;
    std::map<std::string, Upload, std::less<>> m_uploads;
    std::uint64_t m_held_bytes = 0;
    std::uint64_t m_arrivals = 0;
    // The ids of the latest uploads dropped to keep the limits, so that their calls are told.
    std::deque<std::string> m_dropped;
};

// The rejection of a call whose bytes for `key` are not held whole.
std::string bytes_not_whole_text(std::string_view command, std::string_view key);

// The rejection of a call whose bytes for `key` were dropped to keep the limits.
std::string bytes_dropped_text(std::string_view command, std::string_view key);

// The refusal of an upload longer than a document may hold at all.
std::string upload_too_long_text(const UnclaimedLimits& limits);

} // namespace lumivane::commands
