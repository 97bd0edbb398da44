#pragma once

// The page side of the shell's own operations: the functions the page bridge carries for
// them, and the facilities' default page script (links that would open a new window handed
// to the system's handler). Every call these make is judged by the capability, so on
// editor pages the default script achieves nothing. A page's alert and confirm are the
// engine's own, shown as native dialogs (script_dialogs.h).

#include <string>
#include <string_view>

namespace lumivane::shell {

// A JavaScript function expression that takes the bridge's invoke and answers one object
// per facility ("window", "dialog", ...), each operation as a camel-case function taking an
// arguments object: `window.isMaximized()`, `dialog.message({ message })`.
std::string facility_api_script();

// Runs after the bridge, at the start of every top-frame document.
std::string_view facility_page_scripts();

} // namespace lumivane::shell
