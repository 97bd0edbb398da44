/*
 * Judges whether a file may reach the desktop's default handler: refusal_to_open refuses a file
 * whose FileNature lists any runnable type or has any execute bit, and has_execute_permission
 * supplies that bit from the file's status.
 */
#include "app/file_opening.h"

#include "core/path_names.h"

namespace lumivane {

const std::vector<std::string>& runnable_content_types()
{
    static const std::vector<std::string> types {
        "application/x-desktop",
        "application/x-executable",
        "application/x-sharedlib",
        "application/x-pie-executable",
        "application/x-shellscript",
        "application/x-ms-dos-executable",
        "application/x-msdownload",
        "application/vnd.appimage",
    };
    return types;
}

std::optional<std::string> refusal_to_open(const std::filesystem::path& file, const FileNature& nature)
{
    // Either signal alone is enough to refuse; only a file with no runnable type and no execute
    // bit passes.
    if (nature.runnable_types.empty() && !nature.executable)
        return std::nullopt;
    return "Lumivane does not open \"" + path_text(file.filename())
        + "\": it is a program, script or launcher that would run instead of being shown.";
}

bool has_execute_permission(const std::filesystem::path& file)
{
    using std::filesystem::perms;
    std::error_code error;
    // status follows symlinks, so the bits are the target's; a missing file or an unreadable
    // status gives false.
    auto status = std::filesystem::status(file, error);
    if (error)
        return false;
    return (status.permissions() & (perms::owner_exec | perms::group_exec | perms::others_exec)) != perms::none;
}

} // namespace lumivane
