#pragma once

// The menu's own items become events for the pages. The native side does nothing else
// with them: the injected page script answers each event with a command or a toast.

#include "core/result.h"
#include "window/app_handle.h"

#include <optional>
#include <string_view>

namespace lumivane {

struct MenuEvent {
    std::string_view item_id;
    std::string_view event;
    // The command the page's script answers the event with, run natively where the page
    // cannot hear it, so that the window can always be left; empty: nothing then.
    std::string_view unheard_command {};
};

// The six own items and their events, in menu order.
extern const MenuEvent MENU_EVENTS[6];

// The event of an own item (exact, case-sensitive); nothing for any other identifier.
std::optional<std::string_view> menu_event_name(std::string_view item_id);

// Sends the event with the payload null to every listener of that name in the window's
// pages; refuses a name outside the event-name rule.
Result<void> emit_menu_event(MainWindow& window, std::string_view event);

// The application's menu-event handler, on the UI thread: an own item's event goes to the
// main window, and My Files and Sign Out run their command natively where the window's
// page cannot hear it; anything else, and any item chosen while there is no main window, is
// ignored. A failed emission is dropped without a log line.
void forward_menu_event(const AppHandle& app, std::string_view item_id);

// Sets the menu bar for the whole application with forward_menu_event as its handler; part
// of setup, before the main window.
Result<void> install_app_menu(const AppHandle& app);

} // namespace lumivane
