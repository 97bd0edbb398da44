/*
 * Reaches the main window through the shell and sends it to local pages or absolute URLs, each
 * checked by Url::parse first. Also builds the settings for the window labelled "main".
 */
#include "window/main_window.h"

#include "core/url.h"
#include "runtime/logging.h"

#include <fmt/format.h>

namespace lumivane {

std::shared_ptr<MainWindow> main_window(const AppHandle& app)
{
    // A handle with no shell has no window to give.
    if (!app.shell)
        return nullptr;
    return app.shell->main_window();
}

void navigate_local(MainWindow& window, std::string_view page)
{
    std::string url = fmt::format("{}/{}", LOCAL_ORIGIN, page);
    auto parsed = Url::parse(url);
    if (parsed.is_error()) {
        log::warn(log::COMMANDS, "[nav] could not parse {}: {}", url, parsed.error().message());
        return;
    }
    auto queued = window.navigate(url);
    if (queued.is_error())
        log::warn(log::COMMANDS, "[nav] navigate({}) failed: {}", url, queued.error().message());
}

void navigate_url(MainWindow& window, std::string_view url)
{
    auto parsed = Url::parse(url);
    if (parsed.is_error())
        return;
    (void)window.navigate(std::string(url));
}

MainWindowSettings main_window_builder(const AppHandle&, std::string start_url)
{
    MainWindowSettings settings;
    settings.label = std::string(MAIN_WINDOW_LABEL);
    settings.start_url = std::move(start_url);
    return settings;
}

} // namespace lumivane
