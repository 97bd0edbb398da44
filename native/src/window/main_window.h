#pragma once

// The one window, labelled "main", and the three operations through which the rest of the
// program reaches it. Callers ask main_window() each time instead of keeping a handle, and
// every operation may be called from any thread: the shell posts the work to the UI thread.

#include "window/app_handle.h"
#include "window/shell.h"

#include <memory>
#include <string>
#include <string_view>

namespace lumivane {

// The shell's own origin, serving the compiled-in pages.
inline constexpr std::string_view LOCAL_SCHEME = "lumivane";
inline constexpr std::string_view LOCAL_HOST = "localhost";
inline constexpr std::string_view LOCAL_ORIGIN = "lumivane://localhost";

inline constexpr std::string_view MAIN_WINDOW_LABEL = "main";

// The main window, or nothing before setup built it and after it closed.
std::shared_ptr<MainWindow> main_window(const AppHandle& app);

// Sends the window to a local page by file name ("welcome.html"); failures are logged.
void navigate_local(MainWindow& window, std::string_view page);

// Sends the window to an absolute URL; failures are dropped without a log line.
void navigate_url(MainWindow& window, std::string_view url);

// A window labelled "main" starting at `start_url`, every other setting the shell's default.
MainWindowSettings main_window_builder(const AppHandle& app, std::string start_url);

} // namespace lumivane
