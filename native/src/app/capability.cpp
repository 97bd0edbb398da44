/*
 * Decides which shell operations a page may call. classify_page sorts a URL into local (the
 * shell's own scheme and host), editor (a remote page the navigation policy lets into the window)
 * or other. is_granted then allows a local page every listed operation, an editor page only
 * event.listen, and any other page nothing. kind_of_call falls back to Other when the kind a page
 * reports differs from the page shown. Separate scopes limit the URLs the opener may launch and
 * the paths the fs and opener operations may touch, and the path scope admits none.
 */
#include "app/capability.h"

#include "core/url.h"
#include "window/main_window.h"
#include "app/navigation_policy.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace lumivane {

namespace {

constexpr std::string_view LISTEN = "event.listen";

// The complete list granted to local pages. is_known_operation searches it linearly. Some names
// here are also reported unsupported by is_unsupported_on_this_platform.
constexpr auto OPERATIONS = std::to_array<std::string_view>({
    // application information
    "app.bundle_type", "app.identifier", "app.name", "app.register_listener", "app.remove_listener",
    "app.shell_version", "app.version",
    // events
    "event.emit", "event.emit_to", "event.listen", "event.unlisten",
    // images
    "image.new", "image.from_bytes", "image.from_path", "image.rgba", "image.size",
    // menus
    "menu.append", "menu.create_default", "menu.get", "menu.insert", "menu.is_checked", "menu.is_enabled",
    "menu.items", "menu.new", "menu.popup", "menu.prepend", "menu.remove", "menu.remove_at", "menu.set_accelerator",
    "menu.set_as_app_menu", "menu.set_as_help_menu_for_macos_app", "menu.set_as_window_menu",
    "menu.set_as_windows_menu_for_macos_app", "menu.set_checked", "menu.set_enabled", "menu.set_icon",
    "menu.set_text", "menu.text",
    // paths
    "path.basename", "path.dirname", "path.extname", "path.is_absolute", "path.join", "path.normalize",
    "path.resolve", "path.resolve_directory",
    // resources
    "resources.close",
    // tray
    "tray.get_by_id", "tray.new", "tray.remove_by_id", "tray.set_icon", "tray.set_icon_as_template", "tray.set_menu",
    "tray.set_show_menu_on_left_click", "tray.set_temp_dir_path", "tray.set_title", "tray.set_tooltip",
    "tray.set_visible",
    // web views
    "webview.get_all_webviews", "webview.toggle_devtools", "webview.position", "webview.size",
    // windows
    "window.available_monitors", "window.current_monitor", "window.cursor_position", "window.get_all_windows",
    "window.inner_position", "window.inner_size", "window.is_always_on_top", "window.is_closable",
    "window.is_decorated", "window.is_enabled", "window.is_focused", "window.is_fullscreen", "window.is_maximizable",
    "window.is_maximized", "window.is_minimizable", "window.is_minimized", "window.is_resizable", "window.is_visible",
    "window.monitor_from_point", "window.outer_position", "window.outer_size", "window.primary_monitor",
    "window.scale_factor", "window.theme", "window.title", "window.toggle_maximize",
    // dialogs
    "dialog.message", "dialog.open", "dialog.save",
    // file system
    "fs.exists", "fs.mkdir", "fs.read_dir", "fs.read_file", "fs.read_text_file", "fs.read_text_file_lines",
    "fs.read_text_file_lines_next",
    // opener
    "opener.open_url", "opener.open_path", "opener.reveal_item_in_dir",
    // OS information (no host name)
    "os.arch", "os.exe_extension", "os.family", "os.locale", "os.os_type", "os.platform", "os.version",
    // process
    "process.exit", "process.restart",
});

constexpr auto OPENER_URL_SCOPE = std::to_array<std::string_view>({ "mailto:", "tel:", "http://", "https://" });

bool is_local_origin(std::string_view url)
{
    // A URL that fails to parse is never local. Both the scheme and the authority must equal the
    // local values exactly.
    auto parsed = Url::parse(url);
    return !parsed.is_error() && parsed.value().scheme() == LOCAL_SCHEME && parsed.value().authority() == LOCAL_HOST;
}

} // namespace

PageKind classify_page(std::string_view url, std::string_view editor_url, std::string_view base_url)
{
    if (is_local_origin(url))
        return PageKind::Local;
    // The remote pages the navigation policy lets into the window are exactly the editor
    // pages; its rule for the shell's own scheme is not one of them.
    if (!url.starts_with(LOCAL_SCHEME)
        && decide_navigation(url, editor_url, base_url, BrowserHandOff::Unavailable).action == NavigationAction::Allow)
        return PageKind::Editor;
    return PageKind::Other;
}

PageKind kind_of_call(PageKind reported, PageKind shown)
{
    // Agreement keeps the kind. A page reporting Local while an editor page is shown is treated as
    // Other and so is granted nothing.
    return reported == shown ? reported : PageKind::Other;
}

bool is_operation_name(std::string_view name)
{
    // Any name containing a dot counts, whether known or not: "a.b" is an operation name and
    // "save" is not.
    return name.find('.') != std::string_view::npos;
}

std::span<const std::string_view> shell_operations()
{
    return OPERATIONS;
}

bool is_known_operation(std::string_view name)
{
    return std::find(OPERATIONS.begin(), OPERATIONS.end(), name) != OPERATIONS.end();
}

bool is_granted(PageKind kind, std::string_view operation)
{
    switch (kind) {
    case PageKind::Local:
        return is_known_operation(operation);
    case PageKind::Editor:
        return operation == LISTEN;
    case PageKind::Other:
        break;
    }
    // Other pages, and any kind the switch does not list, are granted nothing.
    return false;
}

std::string operation_refused_text(std::string_view operation)
{
    return fmt::format("\"{}\" is not allowed on this page", operation);
}

bool opener_url_in_scope(std::string_view url)
{
    // Succeeds when the URL starts with any of the four prefixes.
    return std::any_of(OPENER_URL_SCOPE.begin(), OPENER_URL_SCOPE.end(),
        [url](std::string_view prefix) { return url.starts_with(prefix); });
}

std::string opener_url_refused_text(std::string_view url)
{
    return fmt::format("the URL \"{}\" is outside the opener's scope", url);
}

bool path_in_scope(std::string_view)
{
    // Refuses every path, whatever its text.
    return false;
}

std::string path_refused_text(std::string_view path)
{
    return fmt::format("the path \"{}\" is outside the file-system scope", path);
}

// Unsupported names are tray.*, the two macOS menu roles, and the two application listeners.
bool is_unsupported_on_this_platform(std::string_view operation)
{
    // The application listeners carry the events of mobile systems (the back button).
    return operation.starts_with("tray.") || operation == "menu.set_as_help_menu_for_macos_app"
        || operation == "menu.set_as_windows_menu_for_macos_app" || operation == "app.register_listener"
        || operation == "app.remove_listener";
}

} // namespace lumivane
