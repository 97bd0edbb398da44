#pragma once

// The application's menu bar on GTK: a GMenu set with gtk_application_set_menubar, so every
// application window shows it, and one application action per item. Accelerators are set
// on the actions, so a key press chooses its item exactly as a click does.

#include "core/result.h"
#include "gtk_main_window.h"
#include "window/menu_layout.h"

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string_view>

namespace lumivane::shell {

// The main window the predefined items act on; nothing when there is none.
using MainWindowFinder = std::function<std::shared_ptr<GtkMainWindow>()>;

// UI thread. Own items call `on_own_item` with their identifier; the predefined items act
// natively: Exit quits the application, Undo to Select All run the web view's editing
// commands on its focused element, Toggle Full Screen and Minimize act on the main window.
Result<void> install_menu_bar(GtkApplication* application, const MenuBar& menu,
    std::function<void(std::string_view item_id)> on_own_item, MainWindowFinder find_main_window);

// The height the window's menu bar takes above its content, 0 when it shows none; lets a
// window give its content the size it asks for, as where the menu is outside the content.
int menu_bar_height(GtkWindow* window);

} // namespace lumivane::shell
