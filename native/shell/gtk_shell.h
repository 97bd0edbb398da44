#pragma once

// The window system for the core, on GTK 3 and WebKitGTK.

#include "gtk_main_window.h"
#include "window/shell.h"
#include "page_bridge.h"
#include "web_engine.h"

#include <gtk/gtk.h>

#include <memory>
#include <mutex>
#include <optional>

namespace lumivane::shell {

class GtkShell final : public Shell {
public:
    // With `automation`, the web engine accepts WebDriver sessions and hands them the main
    // view; without it automation stays off.
    GtkShell(GtkApplication* application, bool automation);

    // Where the page bridge delivers calls; set before the main window is built.
    void set_call_handler(PageBridge::CallHandler handler) { m_call_handler = std::move(handler); }
    // Where the page bridge delivers calls of the shell's own operations.
    void set_operation_handler(PageBridge::OperationHandler handler) { m_bridge.set_operation_handler(std::move(handler)); }
    // The main window on GTK, for the shell's own layers; UI thread.
    std::shared_ptr<GtkMainWindow> gtk_main_window() const { return current_window(); }

    std::shared_ptr<MainWindow> main_window() override;
    Result<void> build_main_window(MainWindowSettings settings) override;
    void run_on_ui_thread(std::function<void()> work) override;
    Result<void> set_application_menu(const MenuBar& menu, std::function<void(std::string_view)> on_own_item) override;
    void show_file_dialog(FileDialogRequest request, OneShotSender<std::optional<std::filesystem::path>> answer) override;
    void open_with_default_handler(const std::string& url_or_path, OpenerAnswer answer) override;
    void open_path(const std::filesystem::path& path, OpenerAnswer answer) override;
    std::vector<std::string> content_types_among(const std::filesystem::path& path, const std::vector<std::string>& types) override;
    Result<void> reveal_in_file_manager(const std::filesystem::path& path) override;
    std::optional<std::filesystem::path> app_data_dir() override;
    std::optional<std::filesystem::path> downloads_dir() override;
    std::optional<std::filesystem::path> home_dir() override;

private:
    std::shared_ptr<GtkMainWindow> current_window() const;

    GtkApplication* m_application;
    bool m_automation;
    PageBridge m_bridge;
    PageBridge::CallHandler m_call_handler;
    std::optional<WebEngine> m_engine; // UI thread only
    mutable std::mutex m_window_mutex;
    std::shared_ptr<GtkMainWindow> m_window;
};

} // namespace lumivane::shell
