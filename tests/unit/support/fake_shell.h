#pragma once

// A window system that records what the core asks of it. Work "posted to the UI thread"
// runs at once; the main window exists only after build_main_window or with_window().

#include "lib/app_handle.h"
#include "lib/shell.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lumivane::test_support {

class FakeMainWindow final : public MainWindow {
public:
    Result<void> navigate(const std::string& url) override;
    Result<void> evaluate_script(std::string script) override;
    Result<void> emit(const std::string& event, const nlohmann::json& payload) override;
    void present() override;
    void apply_cookies(std::vector<WebViewCookie> cookies) override;

    std::vector<std::string> navigations() const;
    std::vector<std::string> scripts() const;

    // When set, navigate() and evaluate_script() fail with this text.
    std::optional<std::string> failure;

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_navigations;
    std::vector<std::string> m_scripts;
};

class FakeShell final : public Shell {
public:
    std::shared_ptr<MainWindow> main_window() override { return window; }
    Result<void> build_main_window(MainWindowSettings settings) override;
    void run_on_ui_thread(std::function<void()> work) override { work(); }
    void show_file_dialog(FileDialogRequest, OneShotSender<std::optional<std::filesystem::path>>) override { }
    Result<void> open_with_default_handler(const std::string& url_or_path) override;
    Result<void> open_path(const std::filesystem::path& path) override;
    Result<void> reveal_in_file_manager(const std::filesystem::path&) override { return {}; }
    std::optional<std::filesystem::path> app_data_dir() override { return data_dir; }
    std::optional<std::filesystem::path> downloads_dir() override { return std::nullopt; }
    std::optional<std::filesystem::path> home_dir() override { return std::nullopt; }

    FakeShell& with_window();

    std::shared_ptr<FakeMainWindow> window;
    std::optional<MainWindowSettings> built_settings;
    std::optional<std::string> build_failure;
    std::optional<std::filesystem::path> data_dir { "/nonexistent/lumivane-test-data" };
    // Every text handed to the opener, in order: "default handler: <text>" or "path: <path>".
    std::vector<std::string> opened;
    std::optional<std::string> opener_failure;
};

// An application handle over a fresh state, the given shell and a runtime.
AppHandle make_app(Shell& shell, TaskRuntime& runtime);

} // namespace lumivane::test_support
