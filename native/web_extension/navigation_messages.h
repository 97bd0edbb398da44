#pragma once

// What the content process's navigation guard and the window say to each other.

namespace lumivane::navigation_guard {

// Content process to window, after every top-level navigation it judged: "(s)", the URL.
inline constexpr const char* JUDGED_MESSAGE = "lumivane-navigation-judged";

// Window to content process, before it lets any navigation go that the engine asked it
// about (the top frame's or a frame's, the page's own address included): "(ss)", the URL and
// the method. The content process answers once it has taken note; the navigation waits.
inline constexpr const char* ANNOUNCED_MESSAGE = "lumivane-navigation-announced";

// Window to content process, once at its start: "(ss)", the editor and the service origin.
inline constexpr const char* ORIGINS_FORMAT = "(ss)";

// Where a refused navigation's first request is sent instead: a scheme the engine knows
// nothing of, so the navigation fails before any connection.
inline constexpr const char* REFUSED_URL = "lumivane-refused:";

// The module file, alone in its folder: the engine loads every module of that folder.
inline constexpr const char* MODULE_FILE = "liblumivane-navigation-guard.so";

} // namespace lumivane::navigation_guard
