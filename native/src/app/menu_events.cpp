/*
 * Maps the menu's own item identifiers to page events through MENU_EVENTS and sends the chosen
 * item's event to the main window. Items with an unheard command go through emit_or_run, so that
 * command still runs when no page hears the event; the rest are plain emissions whose failures are
 * discarded.
 */
#include "app/menu_events.h"

#include "window/main_window.h"
#include "window/menu_layout.h"
#include "app/page_events.h"

namespace lumivane {

const MenuEvent MENU_EVENTS[6] = {
    { "open_pdf", "lumivane://menu/open-pdf" },
    { "go_home", "lumivane://menu/go-home", "go_home" },
    { "save", "lumivane://menu/save" },
    { "save_as", "lumivane://menu/save-as" },
    { "sign_out", "lumivane://menu/sign-out", "sign_out" },
    { "open_website", "lumivane://menu/open-website" },
};

namespace {

const MenuEvent* menu_event_of(std::string_view item_id)
{
    // A linear search over six entries where the first match wins, so item identifiers must be
    // unique.
    for (const auto& entry : MENU_EVENTS) {
        if (entry.item_id == item_id)
            return &entry;
    }
    return nullptr;
}

} // namespace

std::optional<std::string_view> menu_event_name(std::string_view item_id)
{
    if (const auto* entry = menu_event_of(item_id))
        return entry->event;
    return std::nullopt;
}

Result<void> emit_menu_event(MainWindow& window, std::string_view event)
{
    TRY(check_event_name(event));
    return window.emit(std::string(event), nullptr);
}

void forward_menu_event(const AppHandle& app, std::string_view item_id)
{
    auto window = main_window(app);
    if (!window)
        return;
    const auto* entry = menu_event_of(item_id);
    if (!entry)
        return;
    if (entry->unheard_command.empty()) {
        (void)emit_menu_event(*window, entry->event);
        return;
    }
    // This path does not go through emit_menu_event, where the name check otherwise happens, so
    // the check is made here.
    if (check_event_name(entry->event).is_error())
        return;
    (void)window->emit_or_run(std::string(entry->event), nullptr, std::string(entry->unheard_command));
}

Result<void> install_app_menu(const AppHandle& app)
{
    // The handler captures the handle by value, so it stays usable after this call returns.
    return app.shell->set_application_menu(app_menu_bar(), [app](std::string_view item_id) {
        forward_menu_event(app, item_id);
    });
}

} // namespace lumivane
