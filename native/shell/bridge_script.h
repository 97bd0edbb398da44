#pragma once

// The page bridge's own script, installed before every page script of the main window's
// top-frame documents. Markers stand for what each run fills in: @BRIDGE_HANDLER@ (the
// property of the byte channel that holds the message handler, as a JavaScript string),
// @TOKEN@ (the run's token, likewise) and @FACILITIES@ (the facilities' API builder).

#include <string_view>

namespace lumivane::shell {

std::string_view bridge_script_template();

} // namespace lumivane::shell
