#pragma once

// Byte arguments that the page bridge hands over ahead of their call, through the content
// process's byte channel: each upload arrives whole, as a memory file sealed against every
// change, under an id that the call names. The bridge sends the call only once the window
// has answered that it holds the bytes, so a call finds its uploads here.
//
// An upload id is "<document>:<number>", the document's part made fresh for every page the
// bridge runs in. An upload ends when its call takes it or the bridge drops it; one that a
// page left unclaimed when it went away goes when the next page hands over an upload.

#include "commands/command.h"
#include "core/file_descriptor.h"
#include "core/result.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumivane::commands {

class ByteUploads {
public:
    // Holds `file` as upload `id`; refuses, with the reason, a file that is not sealed
    // against every change or whose length is not `length`.
    Result<void> add(std::string_view id, FileDescriptor file, std::uint64_t length);

    void drop(std::string_view id);

    // The byte arguments of a call of `command`, one for each (key, upload id) pair, read
    // from its upload, which is taken away. Fails when a named upload is not held (twice
    // named, dropped, never whole) or cannot be read.
    Result<std::vector<BinaryArgument>> take(std::string_view command,
        const std::vector<std::pair<std::string, std::string>>& named);

    size_t size() const { return m_uploads.size(); }

private:
    struct Upload {
        FileDescriptor file;
        std::uint64_t length;
    };

    std::string m_document;
    std::map<std::string, Upload, std::less<>> m_uploads;
};

// The rejection of a call whose bytes for `key` are not held whole.
std::string bytes_not_whole_text(std::string_view command, std::string_view key);

} // namespace lumivane::commands
