#include "commands/byte_uploads.h"

namespace lumivane::commands {

void ByteUploads::append(std::string_view id, std::string_view part)
{
    auto found = m_uploads.find(id);
    if (found == m_uploads.end())
        found = m_uploads.emplace(std::string(id), std::string()).first;
    found->second.append(part);
}

std::vector<BinaryArgument> ByteUploads::take(const std::vector<std::pair<std::string, std::string>>& named)
{
    std::vector<BinaryArgument> binary;
    for (const auto& [key, id] : named) {
        auto found = m_uploads.find(id);
        if (found == m_uploads.end())
            continue;
        // Moved out: a key naming the same upload twice gets nothing the second time.
        binary.push_back({ key, std::move(found->second) });
        m_uploads.erase(found);
    }
    m_uploads.clear();
    return binary;
}

} // namespace lumivane::commands
