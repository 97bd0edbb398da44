#pragma once

// Which top-level pages the main window may show: a pure function of the URL and the two
// configured origins, so that it can be checked case by case and computed wherever a
// navigation has to be stopped (the engine's content process included).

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

} // namespace lumivane
