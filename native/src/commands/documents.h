#pragma once

// The page commands of the document library and files area.

#include "commands/command.h"

namespace lumivane::commands {

// The twelve commands of the area: the folder library and its listing, opening documents in
// the editor, and writing them to disk.
const CommandTable& document_commands();

} // namespace lumivane::commands
