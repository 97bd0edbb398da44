#include "commands/byte_uploads.h"

namespace lumivane::commands {

void ByteUploads::append(std::string_view id, std::string_view part)
{
    auto document = id.substr(0, id.find(':'));
    if (document != m_document) {
        m_uploads.clear();
        m_document = document;
    }
    auto found = m_uploads.find(id);
    if (found == m_uploads.end())
        found = m_uploads.emplace(std::string(id), Base64Decoder()).first;
    found->second.append(part);
}

void ByteUploads::drop(std::string_view id)
{
    if (auto found = m_uploads.find(id); found != m_uploads.end())
        m_uploads.erase(found);
}

std::vector<BinaryArgument> ByteUploads::take(const std::vector<std::pair<std::string, std::string>>& named)
{
    std::vector<BinaryArgument> binary;
    for (const auto& [key, id] : named) {
        auto found = m_uploads.find(id);
        if (found == m_uploads.end())
            continue;
        // Taken away: a second key naming the same upload gets nothing.
        binary.push_back({ key, std::move(found->second).finish() });
        m_uploads.erase(found);
    }
    return binary;
}

} // namespace lumivane::commands
