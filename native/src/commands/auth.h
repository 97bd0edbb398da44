#pragma once

// The account session's page commands.

#include "commands/command.h"

namespace lumivane::commands {

// login, verify_magic_code, send_magic_code and sign_out.
const CommandTable& auth_commands();

} // namespace lumivane::commands
