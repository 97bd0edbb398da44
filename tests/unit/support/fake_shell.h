#pragma once

// A recording fake of the window system (window/shell.h) for unit tests of the core.
//
//   FakeShell shell;                       // has a main window; known folders unset
//   shell.set_downloads_dir(tmp / "Downloads");
//   shell.script_dialog_answer(tmp / "Docs");   // the next dialog answers this at once
//   ... run the code under test with AppHandle { state, &shell, &runtime } ...
//   shell.window()->navigations()          // what the window was asked to do
//
// Everything may be called from any thread. Nothing runs a real UI thread:
// run_on_ui_thread runs the work at once on the calling thread.
//
// Dialogs: each call is recorded with its request. A scripted answer (or a scripted close,
// which drops the sender unsent, as a dialog that cannot open would) is used by the next
// dialog at once; without one the dialog is held until the test calls answer_held_dialog
// or close_held_dialog, so a test can check what happens while a dialog is open.

#include "window/app_handle.h"
#include "window/shell.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lumivane::test_support {

using DialogAnswer = std::optional<std::filesystem::path>;

class FakeMainWindow final : public MainWindow {
public:
    struct EmittedEvent {
        std::string name;
        nlohmann::json payload;
        std::string unheard_command {}; // what emit_or_run was given; empty for emit
    };

    Result<void> navigate(const std::string& url) override;
    Result<void> evaluate_script(std::string script) override;
    Result<void> emit(const std::string& event, const nlohmann::json& payload) override;
    // Recorded as an emission (a call "emit") that names its command.
    Result<void> emit_or_run(const std::string& event, const nlohmann::json& payload, std::string command) override;
    void present() override;
    Result<void> apply_cookies(std::vector<WebViewCookie> cookies) override;

    // From now on the call fails with this text (nothing: succeeds again). A failed call is
    // not recorded among the calls; a failed emission is kept in failed_events().
    void fail_navigations(std::optional<std::string> message);
    void fail_scripts(std::optional<std::string> message);
    void fail_events(std::optional<std::string> message);
    void fail_cookies(std::optional<std::string> message);

    std::vector<std::string> navigations() const;
    std::vector<std::string> scripts() const;
    std::vector<EmittedEvent> events() const;
    // The names of the events whose emission failed, in order.
    std::vector<std::string> failed_events() const;
    int present_count() const;
    std::vector<std::vector<WebViewCookie>> cookie_batches() const;
    // Every recorded call in order: "navigate", "script", "emit", "present", "cookies".
    std::vector<std::string> calls() const;

private:
    mutable std::mutex m_mutex;
    std::optional<std::string> m_navigation_failure;
    std::optional<std::string> m_script_failure;
    std::optional<std::string> m_event_failure;
    std::optional<std::string> m_cookie_failure;
    std::vector<std::string> m_navigations;
    std::vector<std::string> m_scripts;
    std::vector<EmittedEvent> m_events;
    std::vector<std::string> m_failed_events;
    int m_presents { 0 };
    std::vector<std::vector<WebViewCookie>> m_cookie_batches;
    std::vector<std::string> m_calls;
};

class FakeShell final : public Shell {
public:
    FakeShell();

    std::shared_ptr<MainWindow> main_window() override;
    // Records the settings and makes the main window present.
    Result<void> build_main_window(MainWindowSettings settings) override;
    void run_on_ui_thread(std::function<void()> work) override;
    // Records the menu; choose_menu_item plays the part of the user.
    Result<void> set_application_menu(const MenuBar& menu, std::function<void(std::string_view)> on_own_item) override;
    void show_file_dialog(FileDialogRequest request, OneShotSender<DialogAnswer> answer) override;
    // The opener answers at once, before returning.
    void open_with_default_handler(const std::string& url_or_path, OpenerAnswer answer) override;
    void open_path(const std::filesystem::path& path, OpenerAnswer answer) override;
    // Answers the types given by set_content_types for the file's name (none otherwise),
    // kept to those asked for.
    std::vector<std::string> content_types_among(const std::filesystem::path& path, const std::vector<std::string>& types) override;
    Result<void> reveal_in_file_manager(const std::filesystem::path& path) override;
    std::optional<std::filesystem::path> app_data_dir() override;
    std::optional<std::filesystem::path> downloads_dir() override;
    std::optional<std::filesystem::path> home_dir() override;

    // The fake window, also while main_window() answers nothing.
    std::shared_ptr<FakeMainWindow> window() const { return m_window; }
    // false: main_window() answers nothing, as before the window is built or after it closed.
    void set_main_window_present(bool present);

    std::optional<MainWindowSettings> built_settings() const;
    // Whether a menu had been set when the main window was built.
    bool menu_set_before_build() const;

    // The menu set by set_application_menu, and how often it was set; failing it makes
    // set_application_menu answer this text.
    std::optional<MenuBar> menu() const;
    int menu_set_count() const;
    void fail_menu(std::optional<std::string> message);
    // Calls the menu's handler as choosing the own item would; false without a menu.
    bool choose_menu_item(std::string_view item_id);
    // From now on build_main_window fails with this text (nothing: succeeds again).
    void fail_build(std::optional<std::string> message);

    void set_app_data_dir(std::optional<std::filesystem::path> folder);
    void set_downloads_dir(std::optional<std::filesystem::path> folder);
    void set_home_dir(std::optional<std::filesystem::path> folder);

    void script_dialog_answer(DialogAnswer answer);
    void script_dialog_closed();
    std::vector<FileDialogRequest> dialogs() const;
    // Waits until `count` dialogs were asked for; false on time-out.
    bool wait_for_dialogs(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    size_t held_dialogs() const;
    // Answers or closes the oldest held dialog; false when none is held.
    bool answer_held_dialog(DialogAnswer answer);
    bool close_held_dialog();

    // The opener's calls; a failure set here is answered by both operations.
    void fail_opener(std::optional<std::string> message);
    std::vector<std::string> opened() const; // open_with_default_handler, in order
    std::vector<std::filesystem::path> opened_paths() const; // open_path, in order
    void clear_opened();
    // The content types the fake desktop sees in files named `name`.
    void set_content_types(const std::string& name, std::vector<std::string> types);
    std::vector<std::filesystem::path> revealed() const;
    int ui_work_count() const;

private:
    std::optional<OneShotSender<DialogAnswer>> take_held_dialog();
    // Records the target, or answers the failure set by fail_opener.
    template<typename T>
    void open_or_fail(std::vector<T>& record, T target, const OpenerAnswer& answer);

    struct ScriptedDialog {
        bool close { false };
        DialogAnswer answer;
    };

    std::shared_ptr<FakeMainWindow> m_window;
    mutable std::mutex m_mutex;
    std::condition_variable m_dialog_asked;
    bool m_window_present { true };
    std::optional<std::filesystem::path> m_app_data_dir;
    std::optional<std::filesystem::path> m_downloads_dir;
    std::optional<std::filesystem::path> m_home_dir;
    std::deque<ScriptedDialog> m_scripted_dialogs;
    std::deque<OneShotSender<DialogAnswer>> m_held_dialogs;
    std::vector<FileDialogRequest> m_dialogs;
    std::optional<std::string> m_opener_failure;
    std::vector<std::string> m_opened;
    std::vector<std::filesystem::path> m_opened_paths;
    std::map<std::string, std::vector<std::string>> m_content_types;
    std::optional<MainWindowSettings> m_built_settings;
    bool m_menu_set_before_build { false };
    std::optional<std::string> m_build_failure;
    std::optional<MenuBar> m_menu;
    std::function<void(std::string_view)> m_menu_handler;
    int m_menu_set_count { 0 };
    std::optional<std::string> m_menu_failure;
    std::vector<std::filesystem::path> m_revealed;
    int m_ui_work { 0 };
};

// An application handle over a fresh state (no HTTP session), the given shell and runtime.
AppHandle make_app(Shell& shell, TaskRuntime& runtime);

} // namespace lumivane::test_support
