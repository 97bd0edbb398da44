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

// Replaces the content of the file that `target` resolves to (links followed, the link
// itself left as it is) with `bytes`, and records it as written by this run. A missing file
// is created with the user's umask (also the missing target of a dangling link); its folder
// is not created. An existing file keeps its owner, group, mode, extended attributes, ACLs
// and security labels (what cannot be carried over is logged at warn level), and every hard
// link of it sees the new content. The replacement goes through a temporary file renamed
// over the target, so a failed write leaves the old document whole; a hard-linked file, one
// in a folder that refuses new files, and one whose name cannot be replaced (a mount point)
// are written in place instead, with the new length reserved first. Nothing is written
// when the name no longer leads to the file resolved, or leads to a link at the moment of
// writing. An existing file that may not be written to is refused with the system's text.
// Blocking: call it on a blocking thread. Save as writes its target the same way.
Result<void> write_in_place(WrittenFiles& written_files, const std::filesystem::path& target, std::string_view bytes);

// The key that orders the saves to `target` (SaveOrder): the file it leads to, whichever
// document is bound to it and however the path spells it. A file with several hard links is
// known by its identity, so that its names share one order. Looks at the disk.
std::string save_order_key(const std::filesystem::path& target);

} // namespace lumivane::folders
