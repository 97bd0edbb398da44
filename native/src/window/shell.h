#pragma once

// What the core needs of the window system. The GTK layer implements it; tests use a
// recording fake. Every call may come from any thread: implementations post window work
// to the UI thread and return at once.

#include "core/result.h"
#include "window/menu_layout.h"
#include "runtime/one_shot.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lumivane {

// A cookie as the web view's cookie manager takes it.
struct WebViewCookie {
    std::string name;
    std::string value;
    std::string domain;
    std::string path;
    std::optional<std::int64_t> expires_unix; // none: a session cookie
    bool http_only { false };
    bool secure { false };
};

// The main window together with its web view.
class MainWindow {
public:
    virtual ~MainWindow() = default;

    // Queues a top-level navigation; it still passes the navigation policy.
    virtual Result<void> navigate(const std::string& url) = 0;
    // Queues a script into the current page; the result is not awaited.
    virtual Result<void> evaluate_script(std::string script) = 0;
    // Sends an event to every listener of that name in the window's pages.
    virtual Result<void> emit(const std::string& event, const nlohmann::json& payload) = 0;
    // The same; but where the window's page cannot hear it (an engine error page, a page the
    // bridge was not installed in), runs the page command `command`, without arguments, as
    // the page's own script would have on hearing it.
    virtual Result<void> emit_or_run(const std::string& event, const nlohmann::json& payload, std::string command) = 0;
    // Unminimizes, shows and focuses the window.
    virtual void present() = 0;
    // Queues the cookies for the web view's cookie store: each is added or updated, in
    // order, before any navigation queued after this call. An error: nothing was queued.
    virtual Result<void> apply_cookies(std::vector<WebViewCookie> cookies) = 0;
};

struct Rgba {
    std::uint8_t red { 255 };
    std::uint8_t green { 255 };
    std::uint8_t blue { 255 };
    std::uint8_t alpha { 255 };
};

// The origins that the navigation policy compares with. The shell stops a refused
// navigation where the hook cannot be asked in time (inside the engine, before the request
// leaves), so it decides there with decide_navigation and these origins.
struct NavigationOrigins {
    std::string editor_url;
    std::string base_url;
};

// What the shell needs to build the main window. The defaults are the shell's own; setup
// fills in the application's values.
struct MainWindowSettings {
    std::string label;
    std::string start_url;
    std::string title;
    int width { 800 }; // inner size, logical pixels
    int height { 600 };
    std::optional<std::pair<int, int>> min_size;
    bool resizable { true };
    bool visible { true };
    std::optional<Rgba> background; // nothing: the theme's
    std::optional<std::string> user_agent; // nothing: the engine's
    // Runs at the start of every document of the top frame, after the page bridge.
    std::optional<std::string> init_script;
    // Every top-level navigation and each of its redirect hops is decided before its
    // request leaves, with decide_navigation and `navigation_origins`, and a refused one is
    // stopped; the hook is then told on the UI thread, writes the decision's log line,
    // starts a browser hand-off and answers the same decision.
    std::function<bool(const std::string& url)> navigation_hook;
    NavigationOrigins navigation_origins; // empty: only the application's own pages
};

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions; // without the dot, e.g. "pdf"
};

struct FileDialogRequest {
    enum class Kind { PickFolder, OpenFile, SaveFile };
    Kind kind { Kind::OpenFile };
    std::string title;
    std::vector<FileFilter> filters;
    std::string suggested_name; // save dialogs only
};

using OpenerAnswer = std::function<void(Result<void>)>;

class Shell {
public:
    virtual ~Shell() = default;

    // The main window, or nothing before it is built and after it closed.
    virtual std::shared_ptr<MainWindow> main_window() = 0;

    // Builds and shows the main window; called once, on the UI thread.
    virtual Result<void> build_main_window(MainWindowSettings settings) = 0;

    virtual void run_on_ui_thread(std::function<void()> work) = 0;

    // Sets the menu bar of the whole application, so that every window shows it. The
    // predefined items act natively; choosing an own item, by click or accelerator, calls
    // `on_own_item` with its identifier on the UI thread. UI thread, before the main window.
    virtual Result<void> set_application_menu(const MenuBar& menu, std::function<void(std::string_view item_id)> on_own_item) = 0;

    // Starts a native file dialog on the UI thread. The answer is the chosen path, or
    // nothing when the user cancelled; a dialog that cannot open answers nothing too.
    virtual void show_file_dialog(FileDialogRequest request, OneShotSender<std::optional<std::filesystem::path>> answer) = 0;

    // Starts the user's default handler for a URL or a file path without waiting for it;
    // `answer` runs once, on the UI thread, with the outcome of the launch.
    virtual void open_with_default_handler(const std::string& url_or_path, OpenerAnswer answer) = 0;
    // The same for a file, the text always taken as a path (so that a path can never name
    // a URL scheme's handler).
    virtual void open_path(const std::filesystem::path& path, OpenerAnswer answer) = 0;
    // Which of `types` (content types, each standing for its sub-types too) the file is,
    // as the desktop tells them from its name and from its first bytes. Reads the file:
    // any thread but the UI thread.
    virtual std::vector<std::string> content_types_among(const std::filesystem::path& path, const std::vector<std::string>& types) = 0;
    // Shows the file in the file manager (or opens its folder where that is not possible).
    virtual Result<void> reveal_in_file_manager(const std::filesystem::path& path) = 0;

    // Known folders; nothing when the system cannot name them.
    virtual std::optional<std::filesystem::path> app_data_dir() = 0;
    virtual std::optional<std::filesystem::path> downloads_dir() = 0;
    virtual std::optional<std::filesystem::path> home_dir() = 0;
};

} // namespace lumivane
