#pragma once

// The files this run wrote for the user: saves in place, save as and downloads. Every page
// of the window may call every command, remote editor pages included, so the commands that
// open or reveal a path (the toasts' "Open" and "Show in folder") act only on these files.

#include "core/locked.h"
#include "core/result.h"

#include <filesystem>
#include <set>
#include <string_view>

namespace lumivane {

inline constexpr std::string_view NOT_A_SAVED_FILE = "Only files saved by Lumivane in this session can be opened or shown.";

class WrittenFiles {
public:
    // Records a file just written. Links and relative parts are resolved, so a later request
    // through a link to the same file, or by its real path, is admitted alike.
    void record(const std::filesystem::path& written);

    // The canonical path to act on when `requested` is a file this run wrote. A path never
    // written is refused with NOT_A_SAVED_FILE; a written file that is gone since is
    // reported with the system's error text.
    Result<std::filesystem::path> admit(const std::filesystem::path& requested) const;

private:
    Locked<std::set<std::filesystem::path>> m_paths;
};

} // namespace lumivane
