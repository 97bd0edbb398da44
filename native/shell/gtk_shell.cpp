/*
 * Implements the core's Shell on GTK. A mutex guards the single main-window pointer, so any thread
 * can read it. Window building, dialogs and the system opener run on the UI thread. The web engine
 * is created on the first successful build and kept, and its navigation guard uses the origins
 * from that build's settings. The window's on_closed callback clears the stored pointer, which
 * lets a later build make a new window. The directory lookups come from GLib's user directories.
 */
#include "gtk_shell.h"

#include "config/app_config.h"
#include "file_dialogs.h"
#include "menu_bar.h"
#include "navigation_guard.h"
#include "system_opener.h"
#include "ui_thread.h"

namespace lumivane::shell {

GtkShell::GtkShell(GtkApplication* application, bool automation)
    : m_application(application)
    , m_automation(automation)
{
}

// The copy taken under the lock keeps the window alive for the caller even if on_closed clears
// m_window meanwhile.
std::shared_ptr<GtkMainWindow> GtkShell::current_window() const
{
    std::lock_guard guard(m_window_mutex);
    return m_window;
}

std::shared_ptr<MainWindow> GtkShell::main_window()
{
    return current_window();
}

Result<void> GtkShell::build_main_window(MainWindowSettings settings)
{
    // Only one window exists at a time; after it closes, on_closed resets the pointer and building
    // is allowed again.
    if (current_window())
        return Error("the main window exists already");
    // The engine and guard are set up once. If installing the guard fails, m_engine stays empty
    // and the next build tries again. Later builds' navigation_origins do not reach the guard.
    if (!m_engine) {
        std::function<WebKitWebView*()> automation_view;
        if (m_automation) {
            // The window is looked up at each call, so automation follows whichever window is
            // current and gets null between windows.
            automation_view = [this]() -> WebKitWebView* {
                auto window = current_window();
                return window ? window->web_view() : nullptr;
            };
        }
        auto engine = create_web_engine(app_data_dir(), std::move(automation_view));
        TRY(install_navigation_guard(engine.context.get(), settings.navigation_origins));
        m_engine = std::move(engine);
    }
    GtkMainWindow::Parts parts {
        m_application,
        *m_engine,
        m_bridge,
        m_call_handler,
        m_automation,
        [this] {
            std::lock_guard guard(m_window_mutex);
            m_window = nullptr;
        },
    };
    // If creation fails, m_window stays null.
    auto window = TRY(GtkMainWindow::create(std::move(parts), std::move(settings)));
    std::lock_guard guard(m_window_mutex);
    m_window = std::move(window);
    return {};
}

void GtkShell::run_on_ui_thread(std::function<void()> work)
{
    post_to_ui_thread(std::move(work));
}

Result<void> GtkShell::set_application_menu(const MenuBar& menu, std::function<void(std::string_view)> on_own_item)
{
    return install_menu_bar(m_application, menu, std::move(on_own_item), [this] { return current_window(); });
}

void GtkShell::show_file_dialog(FileDialogRequest request, OneShotSender<std::optional<std::filesystem::path>> answer)
{
    // The move-only sender is wrapped in a shared pointer so the lambda stays copyable, as
    // std::function requires.
    auto shared_answer = std::make_shared<OneShotSender<std::optional<std::filesystem::path>>>(std::move(answer));
    post_to_ui_thread([this, request = std::move(request), shared_answer]() mutable {
        auto window = current_window();
        // With no window the dialog gets no parent.
        run_file_dialog(window ? window->window() : nullptr, std::move(request), std::move(*shared_answer));
    });
}

void GtkShell::open_with_default_handler(const std::string& url_or_path, OpenerAnswer answer)
{
    post_to_ui_thread([url_or_path, answer = std::move(answer)]() mutable { open_url_or_path(url_or_path, std::move(answer)); });
}

void GtkShell::open_path(const std::filesystem::path& path, OpenerAnswer answer)
{
    post_to_ui_thread([path, answer = std::move(answer)]() mutable { open_file(path, std::move(answer)); });
}

std::vector<std::string> GtkShell::content_types_among(const std::filesystem::path& path, const std::vector<std::string>& types)
{
    return file_content_types_among(path, types);
}

Result<void> GtkShell::reveal_in_file_manager(const std::filesystem::path& path)
{
    return reveal_file(path);
}

std::optional<std::filesystem::path> GtkShell::app_data_dir()
{
    const char* base = g_get_user_data_dir();
    // A missing, empty or relative base gives nothing; otherwise the path is the base joined with
    // the configured identifier.
    if (!base || !*base || !g_path_is_absolute(base))
        return std::nullopt;
    return std::filesystem::path(base) / std::string(config::app_config().identifier);
}

std::optional<std::filesystem::path> GtkShell::downloads_dir()
{
    const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    if (!folder || !*folder)
        return std::nullopt;
    return std::filesystem::path(folder);
}

std::optional<std::filesystem::path> GtkShell::home_dir()
{
    const char* home = g_get_home_dir();
    if (!home || !*home)
        return std::nullopt;
    return std::filesystem::path(home);
}

} // namespace lumivane::shell
