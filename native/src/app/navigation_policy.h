#pragma once

// Which top-level pages the main window may show. The decision is a pure function of the
// URL and the two configured origins, so it can be checked case by case; the shell asks
// navigation_policy() for every top-level navigation and applies the answer.

#include "app/app_handle.h"
#include "runtime/logging.h"

#include <string>
#include <string_view>

namespace lumivane {

enum class NavigationAction { Allow, HandToBrowser, Block };

// Whether a refused page of the service can be opened in the system browser instead.
enum class BrowserHandOff { Unavailable, Available };

struct NavigationDecision {
    NavigationAction action;
    log::Level level; // of the line below, written with the library's root target
    std::string log_line;
};

// `url` is the engine's normalised URL text; `editor_url` and `base_url` are the origins.
NavigationDecision decide_navigation(std::string_view url, std::string_view editor_url, std::string_view base_url,
    BrowserHandOff hand_off);

// The main window's navigation hook: decides with the configured origins, writes the log
// line and answers whether the navigation may go ahead.
bool navigation_policy(const AppHandle& app, std::string_view url);

} // namespace lumivane
