/*
 * Builds the application's menu bar from a MenuBar description and ties every item to an action on
 * the GtkApplication. install_menu_bar turns each submenu into a GMenu of sections through
 * submenu_for and menu_item_for. It then keeps one heap MenuActions on the application, registers
 * the actions through add_actions and sets the menubar. Own items share the single string-targeted
 * OWN_ITEM_ACTION, whose target is the item's identifier, and go to on_own_item. Each predefined
 * role has its own parameterless action, which run_predefined carries out against the window
 * find_main_window returns. Accelerators are bound to the same detailed action names the menu
 * items use.
 */
#include "menu_bar.h"

#include "glib_ptr.h"
#include "runtime/logging.h"

#include <fmt/format.h>
#include <webkit2/webkit2.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace lumivane::shell {

namespace {

// The action that carries every own item, its identifier as the target.
constexpr const char* OWN_ITEM_ACTION = "menu-item";

// State shared by every handler: the application for Quit, the callback for own items, and the
// finder for the window the other predefined items act on.
struct MenuActions {
    GApplication* application;
    std::function<void(std::string_view)> on_own_item;
    MainWindowFinder find_main_window;
};

struct PredefinedAction {
    MenuRole role;
    const char* name;
};

// Each entry becomes one application action in add_actions, and action_name_of reads names from
// here, so a role missing from this table cannot be placed on a menu.
constexpr std::array<PredefinedAction, 9> PREDEFINED_ACTIONS { {
    { MenuRole::Quit, "quit" },
    { MenuRole::Undo, "undo" },
    { MenuRole::Redo, "redo" },
    { MenuRole::Cut, "cut" },
    { MenuRole::Copy, "copy" },
    { MenuRole::Paste, "paste" },
    { MenuRole::SelectAll, "select-all" },
    { MenuRole::Fullscreen, "fullscreen" },
    { MenuRole::Minimize, "minimize" },
} };

// Linear search; gives nullptr for Own, Separator or any role not in the table.
const char* action_name_of(MenuRole role)
{
    for (const auto& action : PREDEFINED_ACTIONS) {
        if (action.role == role)
            return action.name;
    }
    return nullptr;
}

// Only the six editing roles map to a WebKit editing command; Fullscreen, Minimize and every other
// role give nullopt and fall to run_predefined's own branches.
std::optional<const char*> editing_command_of(MenuRole role)
{
    switch (role) {
    case MenuRole::Undo:
        return WEBKIT_EDITING_COMMAND_UNDO;
    case MenuRole::Redo:
        return WEBKIT_EDITING_COMMAND_REDO;
    case MenuRole::Cut:
        return WEBKIT_EDITING_COMMAND_CUT;
    case MenuRole::Copy:
        return WEBKIT_EDITING_COMMAND_COPY;
    case MenuRole::Paste:
        return WEBKIT_EDITING_COMMAND_PASTE;
    case MenuRole::SelectAll:
        return WEBKIT_EDITING_COMMAND_SELECT_ALL;
    default:
        return std::nullopt;
    }
}

// Counts as full screen only when the widget has a GdkWindow with the fullscreen flag set; a
// window without one is made full screen.
void toggle_fullscreen(GtkWindow* window)
{
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
    bool fullscreen = surface && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_FULLSCREEN);
    if (fullscreen)
        gtk_window_unfullscreen(window);
    else
        gtk_window_fullscreen(window);
}

// Quit needs no window, so it is handled first; the other roles do nothing when no finder is set,
// the finder returns no window, or that window has no GtkWindow.
void run_predefined(const MenuActions& actions, MenuRole role)
{
    if (role == MenuRole::Quit) {
        g_application_quit(actions.application);
        return;
    }
    auto window = actions.find_main_window ? actions.find_main_window() : nullptr;
    if (!window || !window->window())
        return;
    if (auto command = editing_command_of(role)) {
        webkit_web_view_execute_editing_command(window->web_view(), *command);
    } else if (role == MenuRole::Fullscreen) {
        toggle_fullscreen(window->window());
    } else if (role == MenuRole::Minimize) {
        gtk_window_iconify(window->window());
    }
}

// Logged before the item acts, so that the log has the choice even when the item ends the
// application or takes the page away.
void log_chosen(std::string_view item)
{
    log::debug(log::ROOT, "[menu] {} chosen", item);
}

// The target is the identifier menu_item_for put on the item; a missing or non-string target is
// ignored without logging.
void on_own_item_activated(GSimpleAction*, GVariant* target, gpointer data)
{
    const auto& actions = *static_cast<MenuActions*>(data);
    if (!target || !g_variant_is_of_type(target, G_VARIANT_TYPE_STRING))
        return;
    // The string stays owned by the variant and is valid only during this call, so on_own_item
    // must copy it to keep it.
    const char* item_id = g_variant_get_string(target, nullptr);
    log_chosen(item_id);
    if (actions.on_own_item)
        actions.on_own_item(item_id);
}

using BoundRole = std::pair<MenuActions*, MenuRole>;

// data is the BoundRole that add_actions allocated for this action.
void on_predefined_activated(GSimpleAction*, GVariant*, gpointer data)
{
    const auto& [actions, role] = *static_cast<BoundRole*>(data);
    // Never null here, because every bound role comes from PREDEFINED_ACTIONS.
    log_chosen(action_name_of(role));
    run_predefined(*actions, role);
}

// Destroy function of the signal connection; it frees the BoundRole when that connection is
// released.
void release_bound(gpointer data, GClosure*)
{
    delete static_cast<BoundRole*>(data);
}

// An empty conversion result sets nothing; otherwise the accelerator replaces any already set on
// the action.
void set_accelerator(GtkApplication* application, const std::string& detailed_action, std::string_view accelerator)
{
    std::string accel = gtk_accelerator(accelerator);
    if (accel.empty())
        return;
    // GTK expects a NULL-terminated array of accelerator strings.
    const char* accels[] = { accel.c_str(), nullptr };
    gtk_application_set_accels_for_action(application, detailed_action.c_str(), accels);
}

// An own item needs a non-empty id. Its entry targets the shared action with the id as a string
// parameter, and the detailed name app.menu-item::<id> addresses the same action and target for
// the accelerator. For example, an item with id save gets its key on app.menu-item::save, so the
// key press and the click deliver the same id.
Result<GObjectPtr<GMenuItem>> menu_item_for(GtkApplication* application, const MenuItem& item)
{
    std::string label = mnemonic_label(item.label);
    auto entry = GObjectPtr<GMenuItem>::adopt(g_menu_item_new(label.c_str(), nullptr));
    std::string detailed;
    if (item.role == MenuRole::Own) {
        if (item.id.empty())
            return Error(fmt::format("the menu item \"{}\" has no identifier", item.label));
        std::string id(item.id);
        g_menu_item_set_action_and_target_value(entry.get(), (std::string("app.") + OWN_ITEM_ACTION).c_str(),
            g_variant_new_string(id.c_str()));
        detailed = fmt::format("app.{}::{}", OWN_ITEM_ACTION, id);
    } else {
        // Any role other than Own must have a table entry; otherwise the build of the whole menu
        // fails with this error.
        const char* action = action_name_of(item.role);
        if (!action)
            return Error(fmt::format("the menu item \"{}\" has no action", item.label));
        detailed = fmt::format("app.{}", action);
        g_menu_item_set_detailed_action(entry.get(), detailed.c_str());
    }
    set_accelerator(application, detailed, item.accelerator);
    return entry;
}

// GMenu shows separators between sections, so each separator starts a new section.
Result<GObjectPtr<GMenu>> submenu_for(GtkApplication* application, const Submenu& submenu)
{
    // Items go into the current section, and a separator closes it into the menu and opens a new
    // one: A, separator, B gives sections [A] and [B], and a leading or repeated separator adds an
    // empty section.
    auto menu = GObjectPtr<GMenu>::adopt(g_menu_new());
    auto section = GObjectPtr<GMenu>::adopt(g_menu_new());
    for (const auto& item : submenu.items) {
        if (item.role == MenuRole::Separator) {
            g_menu_append_section(menu.get(), nullptr, G_MENU_MODEL(section.get()));
            section = GObjectPtr<GMenu>::adopt(g_menu_new());
            continue;
        }
        // The first failing item ends the submenu's build, and the error goes back to
        // install_menu_bar.
        auto entry = TRY(menu_item_for(application, item));
        g_menu_append_item(section.get(), entry.get());
    }
    // The last section is always appended, even when it is empty.
    g_menu_append_section(menu.get(), nullptr, G_MENU_MODEL(section.get()));
    return menu;
}

// The application's action map keeps its own reference to each action, so the local GObjectPtrs
// can drop theirs.
void add_actions(GtkApplication* application, MenuActions* actions)
{
    auto own = GObjectPtr<GSimpleAction>::adopt(g_simple_action_new(OWN_ITEM_ACTION, G_VARIANT_TYPE_STRING));
    // No destroy function here: the MenuActions is freed with the application, not with this
    // connection.
    g_signal_connect(own.get(), "activate", G_CALLBACK(on_own_item_activated), actions);
    g_action_map_add_action(G_ACTION_MAP(application), G_ACTION(own.get()));

    for (const auto& predefined : PREDEFINED_ACTIONS) {
        auto action = GObjectPtr<GSimpleAction>::adopt(g_simple_action_new(predefined.name, nullptr));
        // The role travels with the handler; the actions object outlives the actions.
        auto* bound = new BoundRole(actions, predefined.role);
        g_signal_connect_data(action.get(), "activate", G_CALLBACK(on_predefined_activated), bound, release_bound,
            GConnectFlags(0));
        g_action_map_add_action(G_ACTION_MAP(application), G_ACTION(action.get()));
    }
}

// Callback for gtk_container_forall; it keeps the last GtkMenuBar found among the window's
// children.
void find_menu_bar(GtkWidget* widget, gpointer data)
{
    if (GTK_IS_MENU_BAR(widget))
        *static_cast<GtkWidget**>(data) = widget;
}

} // namespace

int menu_bar_height(GtkWindow* window)
{
    // The application window keeps its menu bar as an internal child, made when the
    // window is realized and knows whether the desktop shows the menu itself.
    gtk_widget_realize(GTK_WIDGET(window));
    GtkWidget* bar = nullptr;
    // forall, unlike foreach, also visits internal children, which is where the menu bar is kept.
    gtk_container_forall(GTK_CONTAINER(window), find_menu_bar, &bar);
    if (!bar)
        return 0;
    int minimum = 0, natural = 0;
    gtk_widget_get_preferred_height(bar, &minimum, &natural);
    // The natural height is returned, that is, the height the bar asks for rather than its
    // minimum.
    return natural;
}

// The whole menu is built before any action is registered or the menubar is set, so an invalid
// item fails the call first.
Result<void> install_menu_bar(GtkApplication* application, const MenuBar& menu,
    std::function<void(std::string_view item_id)> on_own_item, MainWindowFinder find_main_window)
{
    if (!application)
        return Error("there is no application to set the menu bar on");
    auto bar = GObjectPtr<GMenu>::adopt(g_menu_new());
    for (const auto& submenu : menu) {
        auto built = TRY(submenu_for(application, submenu));
        std::string title = mnemonic_label(submenu.title);
        g_menu_append_submenu(bar.get(), title.c_str(), G_MENU_MODEL(built.get()));
    }
    // The handlers live as long as the application, which owns them from here on.
    auto* actions = new MenuActions { G_APPLICATION(application), std::move(on_own_item), std::move(find_main_window) };
    // The destroy function deletes the MenuActions when the application object is finalized.
    g_object_set_data_full(G_OBJECT(application), "lumivane-menu-actions", actions,
        +[](gpointer data) { delete static_cast<MenuActions*>(data); });
    // Registered before the menubar is set, so every item the bar shows already has its action.
    add_actions(application, actions);
    gtk_application_set_menubar(application, G_MENU_MODEL(bar.get()));
    return {};
}

} // namespace lumivane::shell
