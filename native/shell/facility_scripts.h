#pragma once

// The page side of the shell's own operations: the functions the page bridge carries for
// them, and the facilities' default page scripts (alert and confirm as native dialogs,
// links that would open a new window handed to the system's handler). Every call these
// make is judged by the capability, so on editor pages the default scripts achieve nothing.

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
