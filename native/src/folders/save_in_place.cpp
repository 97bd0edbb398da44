#include "folders/save_in_place.h"

#include "core/document_files.h"
#include "core/path_names.h"
#include "runtime/logging.h"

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

// The name cannot be replaced although the folder takes new files: a file mounted over the
// name (EBUSY), or a name on another file system than its folder (EXDEV).
bool name_not_replaceable(const Error& failure, fs::ReplaceStep step)
{
    bool busy = failure.os_error() == EBUSY || failure.os_error() == EXDEV;
    return busy && step == fs::ReplaceStep::Rename;
}

Result<void> replace_existing(const fs::ResolvedDocument& document, std::string_view bytes)
{
    // Every name of a hard-linked file must see the new content: the file itself is written.
    if (document.existing->links > 1)
        return fs::rewrite_document(document, bytes, fs::KeepCopy::Yes);

    fs::ReplaceStep failed_step;
    auto replaced = fs::replace_document(document, bytes, failed_step);
    if (replaced.is_error() && folder_refused(replaced.error(), failed_step))
        return fs::rewrite_document(document, bytes, fs::KeepCopy::No);
    // The folder took the temporary file, so it takes the complete copy the rewrite keeps.
    if (replaced.is_error() && name_not_replaceable(replaced.error(), failed_step))
        return fs::rewrite_document(document, bytes, fs::KeepCopy::Yes);
    if (replaced.is_error())
        return replaced.release_error();
    for (const auto& attribute : replaced.value())
        log::warn(log::COMMANDS, "[mirror] could not carry {} over to the new {}: {}", attribute.name, path_text(document.path),
            attribute.reason.message());
    return {};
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
    auto document = TRY(fs::resolve_document(target));
    if (!document.existing) {
        TRY(fs::create_document(document, bytes));
    } else {
        // A rename only needs the folder to be writable; the user's read-only file must still
        // refuse the save as writing into it would.
        if (::access(document.path.c_str(), W_OK) != 0 && errno != ENOENT)
            return Error::from_errno(errno);
        TRY(replace_existing(document, bytes));
    }
    written_files.record(document.path);
    return {};
}

std::string save_order_key(const std::filesystem::path& target)
{
    auto document = fs::resolve_document(target);
    if (document.is_error())
        return target.native();
    const auto& existing = document.value().existing;
    if (existing && existing->links > 1)
        return "file " + std::to_string(existing->device) + ":" + std::to_string(existing->inode);
    return document.value().path.native();
}

} // namespace lumivane::folders
