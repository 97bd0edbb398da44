// The window and web-view queries of the shell's page operations, and toggle maximize.
// Positions and sizes are in physical pixels, as the pages' screen APIs report them.

#include "window/main_window.h"
#include "shell_operations.h"

#include <fmt/format.h>

namespace lumivane::shell {

namespace {

using nlohmann::json;

// Answered when the context has no main window or that window has no GtkWindow.
constexpr std::string_view NO_WINDOW = "the main window is closed";
// Answered by webview.toggle_devtools when the web view's developer extras are off.
constexpr std::string_view DEVTOOLS_OFF = "the developer tools are off in this build";

// Each query takes an optional "label"; only the main window exists.
using WindowQuery = std::function<Result<json>(GtkWindow* window, GtkMainWindow& main)>;

// Wraps a window query. It first rejects a "label" other than the main window's label; an absent
// label means the main window. Only then does it reject a missing window. The query's Result goes
// straight to the responder.
OperationBody on_window(WindowQuery query)
{
    return [query = std::move(query)](const OperationContext& context, const json& args, commands::Responder responder) {
        auto label = optional_string_argument(args, "label");
        if (label && *label != MAIN_WINDOW_LABEL) {
            responder.reject(fmt::format("there is no window labelled \"{}\"", *label));
            return;
        }
        if (!context.window || !context.window->window()) {
            responder.reject(std::string(NO_WINDOW));
            return;
        }
        answer_with(responder, query(context.window->window(), *context.window));
    };
}

GdkWindowState state_of(GtkWindow* window)
{
    // A window that is not yet realized has no GdkWindow; it then reports an empty state, so every
    // state flag reads false.
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
    return surface ? gdk_window_get_state(surface) : GdkWindowState(0);
}

WindowQuery state_flag(GdkWindowState flag)
{
    // Tests a single bit of the GDK state, e.g. GDK_WINDOW_STATE_ICONIFIED for is_minimized.
    return [flag](GtkWindow* window, GtkMainWindow&) -> Result<json> { return json((state_of(window) & flag) != 0); };
}

json position(int x, int y, int scale)
{
    // Converts GDK's logical coordinates to physical pixels: (100, 50) at scale 2 becomes (200,
    // 100).
    return { { "x", x * scale }, { "y", y * scale } };
}

json size(int width, int height, int scale)
{
    // Same scaling as position: 800×600 at scale 2 becomes 1600×1200.
    return { { "width", width * scale }, { "height", height * scale } };
}

json monitor_json(GdkMonitor* monitor)
{
    // A missing monitor answers JSON null instead of an object. The model string can be null too
    // and becomes null.
    if (!monitor)
        return nullptr;
    GdkRectangle area {};
    gdk_monitor_get_geometry(monitor, &area);
    // Each monitor is scaled by its own factor, while window positions use the window's factor.
    int scale = gdk_monitor_get_scale_factor(monitor);
    const char* model = gdk_monitor_get_model(monitor);
    return { { "name", model ? json(model) : json(nullptr) }, { "position", position(area.x, area.y, scale) },
        { "size", size(area.width, area.height, scale) }, { "scaleFactor", scale } };
}

GdkDisplay* display_of(GtkWindow* window)
{
    return gtk_widget_get_display(GTK_WIDGET(window));
}

int scale_of(GtkWindow* window)
{
    // The window's integer scale factor; all window and pointer answers are multiplied by it.
    return gtk_widget_get_scale_factor(GTK_WIDGET(window));
}

GdkRectangle frame_of(GtkWindow* window)
{
    // Stays all zero when the window is unrealized, so outer position and size then answer zeros.
    GdkRectangle frame {};
    if (GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window)))
        gdk_window_get_frame_extents(surface, &frame);
    return frame;
}

Result<json> available_monitors(GtkWindow* window, GtkMainWindow&)
{
    GdkDisplay* display = display_of(window);
    json monitors = json::array();
    // Monitors are listed in GDK's index order, 0 to n−1.
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
        monitors.push_back(monitor_json(gdk_display_get_monitor(display, i)));
    return monitors;
}

Result<json> cursor_position(GtkWindow* window, GtkMainWindow&)
{
    GdkSeat* seat = gdk_display_get_default_seat(display_of(window));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer)
        return Error("there is no pointer");
    int x = 0, y = 0;
    // The pointer's position on the display in logical units. The screen is not wanted, so nullptr
    // is passed.
    gdk_device_get_position(pointer, nullptr, &x, &y);
    return position(x, y, scale_of(window));
}

// The inner area is the content below the menu bar, the web view, as the window's
// settings size it.
Result<json> inner_position(GtkWindow* window, GtkMainWindow& main)
{
    int x = 0, y = 0;
    // Screen origin of the web view's GdkWindow. It stays (0, 0) when the view is unrealized.
    if (GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(main.web_view())))
        gdk_window_get_origin(surface, &x, &y);
    return position(x, y, scale_of(window));
}

Result<json> inner_size(GtkWindow* window, GtkMainWindow& main)
{
    GtkWidget* view = GTK_WIDGET(main.web_view());
    // The size GTK allocated to the web view, scaled. webview.size answers the same value.
    return size(gtk_widget_get_allocated_width(view), gtk_widget_get_allocated_height(view), scale_of(window));
}

Result<json> outer_position(GtkWindow* window, GtkMainWindow&)
{
    // The frame extents include the window manager's decorations, unlike the inner area.
    auto frame = frame_of(window);
    return position(frame.x, frame.y, scale_of(window));
}

Result<json> outer_size(GtkWindow* window, GtkMainWindow&)
{
    auto frame = frame_of(window);
    return size(frame.width, frame.height, scale_of(window));
}

Result<json> theme(GtkWindow* window, GtkMainWindow&)
{
    // The window's screen settings decide the theme, not the page.
    GtkSettings* settings = gtk_settings_get_for_screen(gtk_widget_get_screen(GTK_WIDGET(window)));
    gboolean prefers_dark = FALSE;
    gchar* theme_name = nullptr;
    // g_object_get hands over a copy of the theme name, which is freed just below.
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefers_dark, "gtk-theme-name", &theme_name, nullptr);
    std::string name = theme_name ? theme_name : "";
    g_free(theme_name);
    // Dark when the dark preference is set or the name ends in "-dark" or ":dark": "Adwaita-dark"
    // gives dark, "Adwaita" gives light.
    bool dark = prefers_dark || name.ends_with("-dark") || name.ends_with(":dark");
    return json(dark ? "dark" : "light");
}

Result<json> toggle_maximize(GtkWindow* window, GtkMainWindow&)
{
    // Chooses from the current state and answers null at once. It does not wait for the window
    // manager to apply the change.
    if (gtk_window_is_maximized(window))
        gtk_window_unmaximize(window);
    else
        gtk_window_maximize(window);
    return json(nullptr);
}

// The web view inside the window, below the menu bar.
Result<json> webview_position(GtkWindow* window, GtkMainWindow& main)
{
    int x = 0, y = 0;
    // Maps the web view's (0, 0) into window coordinates. If the translation fails, x and y stay
    // 0.
    gtk_widget_translate_coordinates(GTK_WIDGET(main.web_view()), GTK_WIDGET(window), 0, 0, &x, &y);
    return position(x, y, scale_of(window));
}

Result<json> toggle_devtools(GtkWindow*, GtkMainWindow& main)
{
    WebKitSettings* settings = webkit_web_view_get_settings(main.web_view());
    // Refused unless developer extras are enabled in the view's settings.
    if (!webkit_settings_get_enable_developer_extras(settings))
        return Error(std::string(DEVTOOLS_OFF));
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(main.web_view());
    // An inspector counts as open when it is attached or has its own view. It is closed then, and
    // shown otherwise.
    if (webkit_web_inspector_is_attached(inspector) || webkit_web_inspector_get_web_view(inspector))
        webkit_web_inspector_close(inspector);
    else
        webkit_web_inspector_show(inspector);
    return json(nullptr);
}

WindowQuery boolean(gboolean (*getter)(GtkWindow*))
{
    // Adapts a GTK gboolean getter; comparing against FALSE turns any non-zero value into true.
    return [getter](GtkWindow* window, GtkMainWindow&) -> Result<json> { return json(getter(window) != FALSE); };
}

} // namespace

OperationTable window_operations()
{
    // The label is built once and copied into the two listing lambdas.
    json main_label = std::string(MAIN_WINDOW_LABEL);
    return {
        { "window.available_monitors", on_window(available_monitors) },
        { "window.current_monitor", on_window([](GtkWindow* window, GtkMainWindow&) -> Result<json> {
             GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
             // An unrealized window has no surface, and then the answer is null rather than a
             // monitor.
             return surface ? monitor_json(gdk_display_get_monitor_at_window(display_of(window), surface)) : json(nullptr);
         }) },
        { "window.primary_monitor", on_window([](GtkWindow* window, GtkMainWindow&) -> Result<json> {
             return monitor_json(gdk_display_get_primary_monitor(display_of(window)));
         }) },
        { "window.monitor_from_point", [](const OperationContext& context, const json& args, commands::Responder responder) {
             auto x = args.find("x"), y = args.find("y");
             // Both coordinates must be present and numeric; integers and floats are both
             // accepted.
             if (x == args.end() || y == args.end() || !x->is_number() || !y->is_number()) {
                 responder.reject("arguments \"x\" and \"y\" must be numbers");
                 return;
             }
             // Physical pixels are divided by the window's scale and truncated toward zero: x=3001
             // at scale 2 looks up 1500.
             auto query = on_window([px = x->get<double>(), py = y->get<double>()](GtkWindow* window, GtkMainWindow&) -> Result<json> {
                 int scale = scale_of(window);
                 return monitor_json(gdk_display_get_monitor_at_point(display_of(window), static_cast<int>(px / scale),
                     static_cast<int>(py / scale)));
             });
             // The query runs through on_window with an empty object, so any "label" in the
             // original arguments is not checked.
             query(context, json::object(), std::move(responder));
         } },
        { "window.cursor_position", on_window(cursor_position) },
        { "window.get_all_windows", [main_label](const OperationContext& context, const json&, commands::Responder responder) {
             // Lists the main label whenever a main window object exists, without checking that it
             // has a GtkWindow.
             responder.resolve(context.window ? json::array({ main_label }) : json::array());
         } },
        { "window.inner_position", on_window(inner_position) },
        { "window.inner_size", on_window(inner_size) },
        { "window.outer_position", on_window(outer_position) },
        { "window.outer_size", on_window(outer_size) },
        { "window.is_always_on_top", on_window(state_flag(GDK_WINDOW_STATE_ABOVE)) },
        { "window.is_closable", on_window(boolean(gtk_window_get_deletable)) },
        { "window.is_decorated", on_window(boolean(gtk_window_get_decorated)) },
        { "window.is_enabled", on_window([](GtkWindow* window, GtkMainWindow&) -> Result<json> {
             return json(gtk_widget_get_sensitive(GTK_WIDGET(window)) != FALSE);
         }) },
        { "window.is_focused", on_window(boolean(gtk_window_is_active)) },
        { "window.is_fullscreen", on_window(state_flag(GDK_WINDOW_STATE_FULLSCREEN)) },
        // GTK has no separate switch for these: a resizable window can be maximized, and
        // every normal window can be minimized.
        { "window.is_maximizable", on_window(boolean(gtk_window_get_resizable)) },
        { "window.is_maximized", on_window(boolean(gtk_window_is_maximized)) },
        { "window.is_minimizable", on_window([](GtkWindow*, GtkMainWindow&) -> Result<json> { return json(true); }) },
        { "window.is_minimized", on_window(state_flag(GDK_WINDOW_STATE_ICONIFIED)) },
        { "window.is_resizable", on_window(boolean(gtk_window_get_resizable)) },
        { "window.is_visible", on_window([](GtkWindow* window, GtkMainWindow&) -> Result<json> {
             return json(gtk_widget_get_visible(GTK_WIDGET(window)) != FALSE);
         }) },
        { "window.scale_factor", on_window([](GtkWindow* window, GtkMainWindow&) -> Result<json> { return json(scale_of(window)); }) },
        { "window.theme", on_window(theme) },
        { "window.title", on_window([](GtkWindow* window, GtkMainWindow&) -> Result<json> {
             const char* title = gtk_window_get_title(window);
             return json(title ? title : "");
         }) },
        { "window.toggle_maximize", on_window(toggle_maximize) },
        { "webview.get_all_webviews", [main_label](const OperationContext& context, const json&, commands::Responder responder) {
             // One entry, for the main view inside the main window, or an empty list when there is
             // no window.
             json all = json::array();
             if (context.window)
                 all.push_back({ { "label", main_label }, { "windowLabel", main_label } });
             responder.resolve(all);
         } },
        { "webview.position", on_window(webview_position) },
        { "webview.size", on_window(inner_size) },
        { "webview.toggle_devtools", on_window(toggle_devtools) },
    };
}

} // namespace lumivane::shell
