#pragma once

// Turns the freshly built application into a running one, once, on the UI thread, before
// any window exists. The order of its steps is fixed: later steps rely on earlier ones.

#include "core/result.h"
#include "lib/app_handle.h"

#include <string>
#include <string_view>
#include <vector>

namespace lumivane {

// `arguments` is the command line as text, the program's path first; `inject_script` is
// the compiled-in injected page script. An error ends start-up.
Result<void> setup(const AppHandle& app, const std::vector<std::string>& arguments, std::string_view inject_script);

// The main window's settings on top of main_window_builder's defaults.
MainWindowSettings main_window_settings(const AppHandle& app, std::string_view inject_script);

} // namespace lumivane
