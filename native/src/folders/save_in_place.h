#pragma once

// The local file bound to an edited document, and writing the document back over it.

#include "core/result.h"
#include "state/app_state.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lumivane::folders {

// The file name of the path bound to the uuid (never the full path), or nothing when no
// path is bound or the bound path has no file name. The disk is not consulted.
std::optional<std::string> local_file_for_uuid(AppState& state, const std::string& uuid);

// Replaces the file's content with `bytes`, creating it when missing (its folder is not
// created), and records it as written by this run. The replacement goes through a temporary
// file renamed over the target, so a failed write leaves the old document whole; where the
// folder refuses that (read-only, or shared with the sticky bit) an existing writable file
// is written in place instead. A link is
// followed, so the file it points to is updated rather than the link replaced; an existing
// file that may not be written to is refused with the system's text, as a write in place
// would be. Blocking: call it on a blocking thread. Save as writes its target the same way.
Result<void> write_in_place(WrittenFiles& written_files, const std::filesystem::path& target, std::string_view bytes);

} // namespace lumivane::folders
