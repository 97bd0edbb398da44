#include "folders/save_in_place.h"

#include "core/fs.h"
#include "core/path_names.h"

#include <cerrno>
#include <unistd.h>

namespace lumivane::folders {

std::optional<std::string> local_file_for_uuid(AppState& state, const std::string& uuid)
{
    auto bound = lookup_local_path(state, uuid);
    if (!bound)
        return std::nullopt;
    return file_name_text(*bound);
}

Result<void> write_in_place(WrittenFiles& written_files, const std::filesystem::path& target, std::string_view bytes)
{
    std::error_code error;
    auto real = std::filesystem::canonical(target, error);
    if (error)
        real = target; // nothing there yet (or a dangling link): the file is created

    // A rename only needs the folder to be writable; the user's read-only file must still
    // refuse the save as writing into it would.
    if (!error && ::access(real.c_str(), W_OK) != 0 && errno != ENOENT)
        return Error::from_errno(errno);

    TRY(fs::replace_file(real, bytes));
    written_files.record(real);
    return {};
}

} // namespace lumivane::folders
