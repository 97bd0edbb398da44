/*
 * Tests the fixed layout of the app's menu bar and the two helpers that turn its labels and
 * accelerators into GTK notation. describe flattens the bar into one line per item, so the whole
 * layout and its order are checked in one assertion. mnemonic_label turns the & access-key marks
 * into underscores, and gtk_accelerator rewrites modifier names into angle-bracket form and
 * lower-cases letter keys.
 */
#include "window/menu_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace lumivane;

namespace {

// One line per item: "File: own open_pdf 'Open PDF...' CmdOrCtrl+O".
std::vector<std::string> describe(const MenuBar& bar)
{
    // Names every role and falls back to "?", so a value the switch does not handle shows up in
    // the comparison instead of as an empty string.
    auto role = [](MenuRole r) -> std::string {
        switch (r) {
        case MenuRole::Own: return "own";
        case MenuRole::Separator: return "separator";
        case MenuRole::Quit: return "quit";
        case MenuRole::Undo: return "undo";
        case MenuRole::Redo: return "redo";
        case MenuRole::Cut: return "cut";
        case MenuRole::Copy: return "copy";
        case MenuRole::Paste: return "paste";
        case MenuRole::SelectAll: return "select-all";
        case MenuRole::Fullscreen: return "fullscreen";
        case MenuRole::Minimize: return "minimize";
        }
        return "?";
    };
    std::vector<std::string> lines;
    for (const auto& submenu : bar) {
        for (const auto& item : submenu.items) {
            std::string line = std::string(submenu.title) + ": " + role(item.role);
            // Empty fields are left out, so a separator line is just its submenu and its role.
            if (!item.id.empty())
                line += " " + std::string(item.id);
            if (!item.label.empty())
                line += " '" + std::string(item.label) + "'";
            if (!item.accelerator.empty())
                line += " " + std::string(item.accelerator);
            lines.push_back(line);
        }
    }
    return lines;
}

} // namespace

TEST(AppMenuBar, has_five_submenus_with_their_items_in_order)
{
    // Own items carry ids and cross-platform CmdOrCtrl accelerators. Role items have no id, and
    // their labels mark access keys with &. Sign Out, Toggle Full Screen and the website item have
    // no accelerator.
    EXPECT_EQ(describe(app_menu_bar()), (std::vector<std::string> {
        "File: own open_pdf 'Open PDF...' CmdOrCtrl+O",
        "File: own go_home 'My Files' CmdOrCtrl+Shift+H",
        "File: separator",
        "File: own save 'Save' CmdOrCtrl+S",
        "File: own save_as 'Save As...' CmdOrCtrl+Shift+S",
        "File: separator",
        "File: own sign_out 'Sign Out'",
        "File: separator",
        "File: quit '&Exit'",
        "Edit: undo 'Undo' Ctrl+Z",
        "Edit: redo 'Redo' Ctrl+Y",
        "Edit: separator",
        "Edit: cut 'Cu&t' Ctrl+X",
        "Edit: copy '&Copy' Ctrl+C",
        "Edit: paste '&Paste' Ctrl+V",
        "Edit: select-all 'Select &All' Ctrl+A",
        "View: fullscreen 'Toggle Full Screen'",
        "Window: minimize '&Minimize' Ctrl+M",
        "Help: own open_website 'Lumivane Website'",
    }));
    std::vector<std::string> titles;
    for (const auto& submenu : app_menu_bar())
        titles.emplace_back(submenu.title);
    EXPECT_EQ(titles, (std::vector<std::string> { "File", "Edit", "View", "Window", "Help" }));
}

TEST(AppMenuBar, labels_end_in_three_full_stops_not_an_ellipsis)
{
    for (const auto& submenu : app_menu_bar()) {
        for (const auto& item : submenu.items)
            EXPECT_EQ(std::string(item.label).find("\xE2\x80\xA6"), std::string::npos) << item.label;
    }
}

TEST(MnemonicLabel, marks_the_access_key_with_an_underscore)
{
    struct Case {
        std::string_view label;
        std::string_view expected;
    };
    // A single & marks the next character and becomes _, a doubled && gives a literal &, and an
    // existing _ is doubled so GTK does not take it as a mark. A trailing & still becomes _, and
    // an empty label stays empty.
    for (auto [label, expected] : std::vector<Case> {
             { "&Exit", "_Exit" },
             { "Cu&t", "Cu_t" },
             { "Select &All", "Select _All" },
             { "Open PDF...", "Open PDF..." },
             { "Salt && Pepper", "Salt & Pepper" },
             { "snake_case", "snake__case" },
             { "trailing&", "trailing_" },
             { "", "" },
         })
        EXPECT_EQ(mnemonic_label(label), expected) << label;
}

TEST(GtkAccelerator, translates_modifiers_and_lowers_letter_keys)
{
    struct Case {
        std::string_view accelerator;
        std::string_view expected;
    };
    // CmdOrCtrl and CommandOrControl become <Primary>, while Ctrl and control in any case become
    // <Control>. Shift and Alt map alike. A single letter key is lower-cased, but a named key such
    // as F11 keeps its case, and an empty accelerator stays empty.
    for (auto [accelerator, expected] : std::vector<Case> {
             { "CmdOrCtrl+O", "<Primary>o" },
             { "CmdOrCtrl+Shift+H", "<Primary><Shift>h" },
             { "CmdOrCtrl+Shift+S", "<Primary><Shift>s" },
             { "Ctrl+Z", "<Control>z" },
             { "CommandOrControl+Alt+F11", "<Primary><Alt>F11" },
             { "control+shift+a", "<Control><Shift>a" },
             { "", "" },
         })
        EXPECT_EQ(gtk_accelerator(accelerator), expected) << accelerator;
}
