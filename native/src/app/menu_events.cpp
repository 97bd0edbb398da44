#include "app/menu_events.h"

#include "window/main_window.h"
#include "window/menu_layout.h"
#include "app/page_events.h"

namespace lumivane {

const MenuEvent MENU_EVENTS[6] = {
    { "open_pdf", "lumivane://menu/open-pdf" },
    { "go_home", "lumivane://menu/go-home" },
    { "save", "lumivane://menu/save" },
    { "save_as", "lumivane://menu/save-as" },
    { "sign_out", "lumivane://menu/sign-out" },
    { "open_website", "lumivane://menu/open-website" },
};

std::optional<std::string_view> menu_event_name(std::string_view item_id)
{
    for (const auto& entry : MENU_EVENTS) {
        if (entry.item_id == item_id)
            return entry.event;
    }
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
    auto event = menu_event_name(item_id);
    if (!event)
        return;
    (void)emit_menu_event(*window, *event);
}

Result<void> install_app_menu(const AppHandle& app)
{
    return app.shell->set_application_menu(app_menu_bar(), [app](std::string_view item_id) {
        forward_menu_event(app, item_id);
    });
}

} // namespace lumivane
