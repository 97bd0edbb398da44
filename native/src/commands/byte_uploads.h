#pragma once

// Byte arguments that the page bridge sends ahead of their call, in parts: base64 texts of
// consecutive slices, each as long as a whole number of groups, so that they join into the
// base64 text of all the bytes. Each part is decoded as it arrives, so that the call finds
// its bytes ready. Parts stay small because the engine moves a few large
// messages far more slowly than many small ones. The engine delivers a page's messages in
// order, so every part of an upload arrives before the call that names it.
//
// An upload id is "<document>:<number>", the document's part made fresh for every page the
// bridge runs in. An upload ends when its call takes it or the bridge drops it; one that a
// page left unfinished when it went away goes when the next page starts an upload.

#include "commands/command.h"
#include "core/base64.h"

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumivane::commands {

class ByteUploads {
public:
    // Adds the next part of the upload `id`, starting it if it is new.
    void append(std::string_view id, std::string_view part);

    void drop(std::string_view id);

    // The byte arguments of a call, one for each (key, upload id) pair whose upload exists,
    // each upload taken away; a key whose upload is not held is left out, so the command
    // sees it as missing.
    std::vector<BinaryArgument> take(const std::vector<std::pair<std::string, std::string>>& named);

    size_t size() const { return m_uploads.size(); }

private:
    std::string m_document;
    std::map<std::string, Base64Decoder, std::less<>> m_uploads;
};

} // namespace lumivane::commands
