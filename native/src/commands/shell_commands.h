#pragma once

// The window shell's own page commands: go_home, open_path, open_external, platform_name
// and trigger_save_in_editor.

#include "commands/command.h"

#include <string_view>

namespace lumivane::commands {

CommandTable shell_commands();

// Clicks the editor's save control: the first element marked as the save action, else the
// first button whose label contains "save" in any letter case.
extern const std::string_view trigger_save_script;

inline constexpr std::string_view EXTERNAL_URL_REFUSED = "Only http(s) URLs are allowed.";

// Whether open_external may hand the text to the browser: it starts with "http://" or
// "https://", compared byte for byte.
bool is_external_url(std::string_view url);

} // namespace lumivane::commands
