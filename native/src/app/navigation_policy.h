#pragma once

// The main window's navigation hook: decide_navigation with the configured origins, the
// decision's log line, and the browser hand-off of a refused service page.

#include "window/app_handle.h"
#include "app/navigation_decision.h"

#include <string_view>

namespace lumivane {

// Decides with the configured origins, writes the log line, starts the hand-off and
// answers whether the navigation may go ahead.
bool navigation_policy(const AppHandle& app, std::string_view url);

} // namespace lumivane
