#pragma once

// Byte arguments that the page bridge sends ahead of their call, in parts: base64 texts of
// consecutive slices, each as long as a whole number of groups, so that they join into the
// base64 text of all the bytes. Parts stay small because the engine moves a few large
// messages far more slowly than many small ones.
//
// The bridge posts every part of a call's byte arguments right before the call itself, in
// one go, and the engine delivers messages in order: when a call arrives nothing else can
// be on its way. So a call takes the uploads it names and whatever else is held is dropped;
// nothing outlives the next call.

#include "commands/command.h"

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

    // The byte arguments of a call, one for each (key, upload id) pair whose upload exists;
    // a key whose upload was never started is left out, so the command sees it as missing.
    // Everything held, named or not, is gone afterwards.
    std::vector<BinaryArgument> take(const std::vector<std::pair<std::string, std::string>>& named);

    size_t size() const { return m_uploads.size(); }

private:
    std::map<std::string, std::string, std::less<>> m_uploads;
};

} // namespace lumivane::commands
