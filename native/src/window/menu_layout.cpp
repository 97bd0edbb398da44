/*
 * Describes the menu bar as data and converts its texts to GTK's forms. Own items are named by an
 * id and predefined ones by a role. mnemonic_label rewrites '&' mnemonics as '_', and
 * gtk_accelerator rewrites "CmdOrCtrl+Shift+S" as "<Primary><Shift>s".
 */
#include "window/menu_layout.h"

#include "core/ascii.h"

namespace lumivane {

namespace {

MenuItem own(std::string_view id, std::string_view label, std::string_view accelerator = {})
{
    return { MenuRole::Own, id, label, accelerator };
}

// Predefined items carry an empty id; their role alone says what they do.
MenuItem predefined(MenuRole role, std::string_view label, std::string_view accelerator = {})
{
    return { role, {}, label, accelerator };
}

MenuItem separator()
{
    return { MenuRole::Separator, {}, {}, {} };
}

} // namespace

MenuBar app_menu_bar()
{
    // Own items use CmdOrCtrl, which becomes <Primary>. The predefined Edit items use plain Ctrl,
    // which becomes <Control>.
    return {
        { "File",
            {
                own("open_pdf", "Open PDF...", "CmdOrCtrl+O"),
                own("go_home", "My Files", "CmdOrCtrl+Shift+H"),
                separator(),
                own("save", "Save", "CmdOrCtrl+S"),
                own("save_as", "Save As...", "CmdOrCtrl+Shift+S"),
                separator(),
                own("sign_out", "Sign Out"),
                separator(),
                predefined(MenuRole::Quit, "&Exit"),
            } },
        { "Edit",
            {
                predefined(MenuRole::Undo, "Undo", "Ctrl+Z"),
                predefined(MenuRole::Redo, "Redo", "Ctrl+Y"),
                separator(),
                predefined(MenuRole::Cut, "Cu&t", "Ctrl+X"),
                predefined(MenuRole::Copy, "&Copy", "Ctrl+C"),
                predefined(MenuRole::Paste, "&Paste", "Ctrl+V"),
                predefined(MenuRole::SelectAll, "Select &All", "Ctrl+A"),
            } },
        { "View", { predefined(MenuRole::Fullscreen, "Toggle Full Screen") } },
        { "Window", { predefined(MenuRole::Minimize, "&Minimize", "Ctrl+M") } },
        { "Help", { own("open_website", "Lumivane Website") } },
    };
}

std::string mnemonic_label(std::string_view label)
{
    std::string out;
    for (size_t i = 0; i < label.size(); ++i) {
        char c = label[i];
        // "&&" is an escaped ampersand and yields one literal '&', so "Save && Quit" becomes "Save
        // & Quit".
        if (c == '&' && i + 1 < label.size() && label[i + 1] == '&') {
            out += '&';
            ++i;
        } else if (c == '&') {
            // A single '&' marks the next letter, so "Cu&t" becomes "Cu_t"; a lone trailing '&'
            // also becomes '_'.
            out += '_';
        } else if (c == '_') {
            // A literal underscore is doubled so it is not read as a mnemonic marker.
            out += "__";
        } else {
            out += c;
        }
    }
    return out;
}

std::string gtk_accelerator(std::string_view accelerator)
{
    if (accelerator.empty())
        return {};
    std::string modifiers;
    size_t start = 0;
    // Each text before a '+' is a modifier and the text after the last '+' is the key; an unknown
    // modifier is dropped without a trace.
    for (size_t plus = accelerator.find('+'); plus != std::string_view::npos; plus = accelerator.find('+', start)) {
        std::string modifier = ascii::to_lower(accelerator.substr(start, plus - start));
        if (modifier == "cmdorctrl" || modifier == "commandorcontrol")
            modifiers += "<Primary>";
        else if (modifier == "ctrl" || modifier == "control")
            modifiers += "<Control>";
        else if (modifier == "shift")
            modifiers += "<Shift>";
        else if (modifier == "alt")
            modifiers += "<Alt>";
        start = plus + 1;
    }
    // For example, "CmdOrCtrl+Shift+S" gives "<Primary><Shift>" and key "s", while a longer key
    // name such as "F11" keeps its case.
    std::string_view key = accelerator.substr(start);
    // GTK names letter keys in lower case; "<Shift>S" would be a different key.
    return modifiers + (key.size() == 1 ? ascii::to_lower(key) : std::string(key));
}

} // namespace lumivane
