#pragma once

// The web engine behind the main window: one web context over a persistent website data
// manager under the application's data folder, with the local scheme registered and, only
// when asked for, WebDriver automation.

#include "glib_ptr.h"

#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <optional>

namespace lumivane::shell {

struct WebEngine {
    GObjectPtr<WebKitWebsiteDataManager> data_manager;
    GObjectPtr<WebKitWebContext> context;
};

// `automation_view` answers the view that a WebDriver session drives; it is asked each time
// a session wants a browsing context. Without it, automation stays off.
WebEngine create_web_engine(const std::optional<std::filesystem::path>& data_dir,
    std::function<WebKitWebView*()> automation_view);

} // namespace lumivane::shell
