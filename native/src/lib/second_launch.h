#pragma once

// The core half of a later launch that the single-instance facility handed to this one.
//
// For now it only brings the main window forward; taking the launch's PDF as the pending
// one comes with the document library, whose own handler replaces this one.

#include "lib/app_handle.h"

#include <string>
#include <string_view>
#include <vector>

namespace lumivane {

// On the UI thread, once per later launch: `arguments` is its command line, program path
// first; the working directory is not used. The main window, when there is one, is
// unminimized and then focused. Nothing is logged.
void on_second_instance(const AppHandle& app, const std::vector<std::string>& arguments, std::string_view working_directory);

} // namespace lumivane
