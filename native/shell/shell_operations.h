#pragma once

// The shell's own page operations ("window.is_maximized", "dialog.message", ...), a small
// layer on GTK and GIO. Every call is first judged by the main window's capability: a call
// the page's kind is not granted, or one that arrives while the window swaps documents,
// is refused with the shell's text and nothing runs.

#include "commands/command.h"
#include "commands/invoke_handler.h"
#include "menu_bar.h"

#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumivane::shell {

// What an operation works with, on the UI thread.
struct OperationContext {
    GtkApplication* application;
    std::shared_ptr<GtkMainWindow> window; // nothing when there is no main window
    const std::vector<std::string>& launch_arguments; // this process's own, program first
};

using OperationBody = std::function<void(const OperationContext&, const nlohmann::json& args, commands::Responder)>;
using OperationTable = std::vector<std::pair<std::string_view, OperationBody>>;

// The facilities' tables (window_operations.cpp, dialog_operations.cpp, system_operations.cpp).
OperationTable window_operations();
OperationTable dialog_operations();
OperationTable system_operations();

class ShellOperations {
public:
    ShellOperations(GtkApplication* application, MainWindowFinder find_main_window, std::vector<std::string> launch_arguments);

    // One page call, on the UI thread. `reported_page_url` is the URL the page bridge read in
    // the calling document; the window's own URL is the second witness.
    void handle(std::string_view reported_page_url, commands::Invocation call, commands::Responder responder) const;

private:
    GtkApplication* m_application;
    MainWindowFinder m_find_main_window;
    std::vector<std::string> m_launch_arguments;
    std::vector<std::pair<std::string_view, OperationBody>> m_table;
};

// Reading a call's arguments: each answers the value or the text the page is refused with.
Result<std::string> string_argument(const nlohmann::json& args, std::string_view key);
std::optional<std::string> optional_string_argument(const nlohmann::json& args, std::string_view key);
bool bool_argument(const nlohmann::json& args, std::string_view key); // false when absent
Result<std::vector<std::string>> string_list_argument(const nlohmann::json& args, std::string_view key);

// Answers the page with the value or the error's text.
void answer_with(commands::Responder& responder, Result<nlohmann::json> answer);

} // namespace lumivane::shell
