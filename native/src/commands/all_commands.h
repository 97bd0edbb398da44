#pragma once

#include "commands/command.h"

namespace lumivane::commands {

// Every page command of the application: each area's table, one after the other.
CommandTable all_commands();

} // namespace lumivane::commands
