#pragma once

// The library's folder list: adding a picked folder, removing one, and telling whether a
// path is one of the PDFs the library lists.

#include "state/app_state.h"

#include <filesystem>
#include <string_view>

namespace lumivane::folders {

enum class AddFolderOutcome { Added, AlreadyPresent, Cancelled };

// The answer to the page: "added", "already-present" or "cancelled".
std::string_view answer_text(AddFolderOutcome outcome);
// The name in the log line: "Added" or "AlreadyPresent" (a cancel is not logged).
std::string_view log_name(AddFolderOutcome outcome);

// Appends the folder unless an equal one (same_folder) is listed, then saves the list;
// logs "[folders] add {} -> {}". Never answers Cancelled.
AddFolderOutcome add_folder(FolderStore& store, const std::filesystem::path& folder);

// Removes every listed folder equal to `folder`, keeping the others' order, and saves the
// list, also when nothing was removed. A folder whose path is not UTF-8 is named by its
// exact bytes (the page hands back the listing's "exactPath"), never by the text it shows.
void remove_folder(FolderStore& store, const std::filesystem::path& folder);

inline constexpr std::string_view NOT_A_LIBRARY_PDF = "Only PDF files listed in your library folders can be uploaded.";

// Whether the library listing would show `path`: a regular file (links followed) with the
// ".pdf" extension directly inside one of the listed folders, compared by components, so
// ".." cannot climb out of a folder. The upload command refuses anything else with
// NOT_A_LIBRARY_PDF before reading it.
bool is_library_pdf(FolderStore& store, const std::filesystem::path& path);

} // namespace lumivane::folders
