#include "state/written_files.h"

#include <system_error>

namespace lumivane {

void WrittenFiles::record(const std::filesystem::path& written)
{
    std::error_code error;
    auto key = std::filesystem::weakly_canonical(written, error);
    if (error)
        return;
    m_paths.with([&](std::set<std::filesystem::path>& paths) { paths.insert(std::move(key)); });
}

Result<std::filesystem::path> WrittenFiles::admit(const std::filesystem::path& requested) const
{
    // weakly_canonical resolves what still exists and keeps the rest as written, so a
    // written file deleted since still finds its record, and a path that was never written
    // is refused without telling the page whether it exists.
    std::error_code error;
    auto key = std::filesystem::weakly_canonical(requested, error);
    bool known = !error && m_paths.with([&](const std::set<std::filesystem::path>& paths) { return paths.contains(key); });
    if (!known)
        return Error(std::string(NOT_A_SAVED_FILE));

    auto canonical = std::filesystem::canonical(requested, error);
    if (error)
        return Error::from_errno(error.value());
    return canonical;
}

} // namespace lumivane
