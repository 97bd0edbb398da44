#pragma once

// The application's menu bar as data: five submenus of the program's own items, which the
// pages answer through menu events, and predefined items, which the shell carries out
// natively. The shell turns the layout into its toolkit's menu; labels and accelerators are
// written here in the portable form ("&" marks the access key, "CmdOrCtrl+S").

#include <string>
#include <string_view>
#include <vector>

namespace lumivane {

enum class MenuRole {
    Own, // the identifier is handed to the menu-event handler
    Separator,
    Quit,
    Undo,
    Redo,
    Cut,
    Copy,
    Paste,
    SelectAll,
    Fullscreen,
    Minimize,
};

struct MenuItem {
    MenuRole role;
    std::string_view id; // own items only
    std::string_view label;
    std::string_view accelerator; // empty: none
};

struct Submenu {
    std::string_view title;
    std::vector<MenuItem> items;
};

using MenuBar = std::vector<Submenu>;

// File, Edit, View, Window and Help, with their items in order.
MenuBar app_menu_bar();

// "Cu&t" becomes "Cu_t": GTK marks the access key with "_". "&&" is a literal "&" and a
// literal "_" is doubled, so that no letter is marked by accident.
std::string mnemonic_label(std::string_view label);

// "CmdOrCtrl+Shift+S" becomes "<Primary><Shift>s", GTK's accelerator syntax; empty for
// an empty accelerator. Modifiers: CmdOrCtrl, CommandOrControl, Ctrl, Control, Shift, Alt.
std::string gtk_accelerator(std::string_view accelerator);

} // namespace lumivane
