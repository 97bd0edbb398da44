#include "folders/save_in_place.h"

#include "core/fs.h"
#include "core/path_names.h"

#include <cerrno>
#include <unistd.h>

namespace lumivane::folders {

namespace {

// The folder lets this user write the file but not add or replace names in it: a read-only
// folder refuses the temporary file, a shared folder with the sticky bit refuses the rename
// over a file that belongs to someone else.
bool folder_refused(const Error& failure, fs::ReplaceStep step)
{
    bool refused = failure.os_error() == EACCES || failure.os_error() == EPERM;
    return refused && (step == fs::ReplaceStep::CreateTemporary || step == fs::ReplaceStep::Rename);
}

} // namespace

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

    fs::ReplaceStep failed_step;
    auto replaced = fs::replace_file(real, bytes, 0644, failed_step);
    if (replaced.is_error() && !error && folder_refused(replaced.error(), failed_step))
        TRY(fs::overwrite_file(real, bytes));
    else if (replaced.is_error())
        return replaced.release_error();
    written_files.record(real);
    return {};
}

} // namespace lumivane::folders
