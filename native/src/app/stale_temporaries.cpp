/*
 * Gathers the data folder's regular files with temporary names, then removes each one, logging the
 * outcome.
 */
#include "app/stale_temporaries.h"

#include "core/fs.h"
#include "core/path_names.h"
#include "runtime/logging.h"

#include <system_error>
#include <vector>

namespace lumivane {

void remove_stale_temporaries(const std::filesystem::path& data_folder)
{
    std::vector<std::filesystem::path> stale;
    std::error_code error;
    // Listing stops quietly at the first error, including a folder that cannot be read.
    for (std::filesystem::directory_iterator entry(data_folder, error), end; !error && entry != end; entry.increment(error)) {
        std::error_code ignored;
        // symlink_status keeps symbolic links out; when it fails, the entry is skipped.
        if (fs::is_temporary_name(entry->path().filename().native()) && entry->symlink_status(ignored).type() == std::filesystem::file_type::regular)
            stale.push_back(entry->path());
    }
    for (const auto& file : stale) {
        // A file that is already gone answers false with no error and logs nothing.
        if (std::filesystem::remove(file, error))
            log::info(log::ROOT, "[setup] removed the stale temporary file {}", path_text(file));
        else if (error)
            log::warn(log::ROOT, "[setup] could not remove the stale temporary file {}: {}", path_text(file), error.message());
    }
}

} // namespace lumivane
