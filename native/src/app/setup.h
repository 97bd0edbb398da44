#pragma once

// Turns the freshly built application into a running one, once, on the UI thread, before
// any window exists. The order of its steps is fixed: later steps rely on earlier ones. The
// cookie jar is restored after the window is built, in the start-up task, because its key
// store may take seconds to answer; until that task routes it the window shows the start
// page, on which nothing reads or writes the jar.

#include "keys/key_store.h"
#include "core/result.h"
#include "window/app_handle.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumivane {

// Where the key of "cookies.json" is kept, given the data folder: the store this run saves
// with and the others an earlier run may have used. The platform layer offers the Secret
// Service; without it the key file in the data folder is used.
using CookieKeyStoreChooser = std::function<auth::KeyStores(const std::filesystem::path& data_folder)>;

// `arguments` is the command line as text, the program's path first; `inject_script` is
// the compiled-in injected page script. An error ends start-up.
Result<void> setup(const AppHandle& app, const std::vector<std::string>& arguments, std::string_view inject_script,
    CookieKeyStoreChooser choose_key_store = {});

// Starts the start-up session check as a task of its own; nobody waits for it.
void spawn_startup_check(const AppHandle& app);

// As spawn_startup_check, with the cookie jar restored from the data folder first (when
// there is one), in the same task: the key store is chosen there, off the UI thread.
void spawn_startup(const AppHandle& app, std::optional<std::filesystem::path> data_folder, CookieKeyStoreChooser choose_key_store);

// The main window's settings on top of main_window_builder's defaults.
MainWindowSettings main_window_settings(const AppHandle& app, std::string_view inject_script);

} // namespace lumivane
