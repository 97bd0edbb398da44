#pragma once

// The page commands of the document library and files area.

#include "commands/command.h"

namespace lumivane::commands {

// add_local_folder, remove_local_folder, reveal_in_folder, local_file_for_uuid and
// save_downloaded_file.
const CommandTable& document_commands();

} // namespace lumivane::commands
