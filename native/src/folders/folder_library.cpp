/*
 * Keeps the store's folder list behind its lock: adding and removing edit it inside one `with`
 * call and then save the whole list after that lock is released, and the PDF test reads it under
 * the same lock before it touches the disk. Folder equality is always same_folder, so two
 * spellings it accepts as equal count as one folder.
 */
#include "folders/folder_library.h"

#include "core/path_names.h"
#include "core/utf8.h"
#include "folders/folders_file.h"
#include "folders/library_listing.h"
#include "runtime/logging.h"

#include <algorithm>
#include <sys/stat.h>

namespace lumivane::folders {

std::string_view answer_text(AddFolderOutcome outcome)
{
    // No default case: Cancelled, or any value not named here, leaves the switch and answers
    // "cancelled".
    switch (outcome) {
    case AddFolderOutcome::Added:
        return "added";
    case AddFolderOutcome::AlreadyPresent:
        return "already-present";
    case AddFolderOutcome::Cancelled:
        break;
    }
    return "cancelled";
}

std::string_view log_name(AddFolderOutcome outcome)
{
    switch (outcome) {
    case AddFolderOutcome::Added:
        return "Added";
    case AddFolderOutcome::AlreadyPresent:
        return "AlreadyPresent";
    case AddFolderOutcome::Cancelled:
        break;
    }
    return "Cancelled";
}

AddFolderOutcome add_folder(FolderStore& store, const std::filesystem::path& folder)
{
    // The duplicate test and the append share one lock hold, so two overlapping adds of the same
    // folder cannot both append.
    bool appended = store.paths.with([&](std::vector<std::filesystem::path>& paths) {
        auto equal = [&](const std::filesystem::path& listed) { return same_folder(listed, folder); };
        if (std::any_of(paths.begin(), paths.end(), equal))
            return false;
        paths.push_back(folder);
        return true;
    });
    // Only an append saves; AlreadyPresent writes nothing to the file.
    if (appended)
        save_folders(store);
    auto outcome = appended ? AddFolderOutcome::Added : AddFolderOutcome::AlreadyPresent;
    log::info(log::COMMANDS, "[folders] add {} -> {}", path_text(folder), log_name(outcome));
    return outcome;
}

void remove_folder(FolderStore& store, const std::filesystem::path& folder)
{
    auto listed_as = [&](const std::filesystem::path& listed) { return same_folder(listed, folder); };
    // erase_if drops every match, not just the first.
    store.paths.with([&](std::vector<std::filesystem::path>& paths) { std::erase_if(paths, listed_as); });
    save_folders(store);
}

bool is_library_pdf(FolderStore& store, const std::filesystem::path& path)
{
    // A path ending in "/" never names a file; the listing writes none that way.
    if (!path.has_filename() || !has_pdf_extension(path.filename().native()))
        return false;
    // remove_filename keeps the trailing "/": "/lib/x.pdf" becomes "/lib/", and same_folder
    // decides whether that equals a listed "/lib".
    std::filesystem::path parent = path;
    parent.remove_filename();

    bool listed = store.paths.with([&](const std::vector<std::filesystem::path>& paths) {
        return std::any_of(paths.begin(), paths.end(), [&](const std::filesystem::path& folder) { return same_folder(folder, parent); });
    });
    if (!listed)
        return false;
    // The disk is touched only after the lock is released and the cheap name and folder tests have
    // passed.
    struct stat info {};
    // stat follows links, so a link to a regular file passes; a failed stat, as for a missing
    // file, answers false.
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace lumivane::folders
