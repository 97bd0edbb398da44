#pragma once

// Temporary files that a run killed in the middle of a write left in the data folder.

#include <filesystem>

namespace lumivane {

// Removes every ".lumivane-….tmp" file directly in `data_folder`; each removal is logged,
// each failure warned about. Runs at start-up, before anything of this run writes there.
void remove_stale_temporaries(const std::filesystem::path& data_folder);

} // namespace lumivane
