/*
 * Implements the recording fakes of the window system. FakeMainWindow keeps each call it receives
 * in lists under one mutex. FakeShell does the same for the shell's calls, holds the folders and
 * failures a test sets, and queues file dialogs. Each record is read back as a copy taken under
 * the lock, so a test never reads a list while another thread changes it. Dialog senders and
 * opener answers are used only after the lock is released, because they can run code that calls
 * back into the fake.
 */
#include "support/fake_shell.h"

#include "state/app_state.h"

#include <algorithm>

namespace lumivane::test_support {

namespace {

// Copies the value while the mutex is held, so the caller gets a snapshot it can read without the
// lock.
template<typename T>
T locked_copy(std::mutex& mutex, const T& value)
{
    std::lock_guard guard(mutex);
    return value;
}

// Moves the new value into the slot while the mutex is held.
template<typename T>
void locked_set(std::mutex& mutex, T& slot, T value)
{
    std::lock_guard guard(mutex);
    slot = std::move(value);
}

} // namespace

Result<void> FakeMainWindow::navigate(const std::string& url)
{
    std::lock_guard guard(m_mutex);
    // A set failure returns before anything is recorded, so navigations() and calls() show only
    // the calls that succeeded.
    if (m_navigation_failure)
        return Error(*m_navigation_failure);
    m_navigations.push_back(url);
    m_calls.push_back("navigate");
    return {};
}

Result<void> FakeMainWindow::evaluate_script(std::string script)
{
    std::lock_guard guard(m_mutex);
    if (m_script_failure)
        return Error(*m_script_failure);
    m_scripts.push_back(std::move(script));
    m_calls.push_back("script");
    return {};
}

Result<void> FakeMainWindow::emit(const std::string& event, const nlohmann::json& payload)
{
    std::lock_guard guard(m_mutex);
    // Unlike the other calls, a failed emission is kept by name in m_failed_events, so a test can
    // see what the code tried to send.
    if (m_event_failure) {
        m_failed_events.push_back(event);
        return Error(*m_event_failure);
    }
    m_events.push_back({ event, payload });
    m_calls.push_back("emit");
    return {};
}

Result<void> FakeMainWindow::emit_or_run(const std::string& event, const nlohmann::json& payload, std::string command)
{
    // emit records the event first, and TRY returns its error unchanged. Only when the event was
    // recorded does the command go onto the last entry of m_events, so events() shows it as an
    // emission with unheard_command set.
    TRY(emit(event, payload));
    std::lock_guard guard(m_mutex);
    m_events.back().unheard_command = std::move(command);
    return {};
}

void FakeMainWindow::present()
{
    std::lock_guard guard(m_mutex);
    ++m_presents;
    m_calls.push_back("present");
}

Result<void> FakeMainWindow::apply_cookies(std::vector<WebViewCookie> cookies)
{
    std::lock_guard guard(m_mutex);
    if (m_cookie_failure)
        return Error(*m_cookie_failure);
    m_cookie_batches.push_back(std::move(cookies));
    m_calls.push_back("cookies");
    return {};
}

void FakeMainWindow::fail_navigations(std::optional<std::string> message)
{
    locked_set(m_mutex, m_navigation_failure, std::move(message));
}

void FakeMainWindow::fail_scripts(std::optional<std::string> message)
{
    locked_set(m_mutex, m_script_failure, std::move(message));
}

void FakeMainWindow::fail_events(std::optional<std::string> message)
{
    locked_set(m_mutex, m_event_failure, std::move(message));
}

void FakeMainWindow::fail_cookies(std::optional<std::string> message)
{
    locked_set(m_mutex, m_cookie_failure, std::move(message));
}

std::vector<std::string> FakeMainWindow::navigations() const
{
    return locked_copy(m_mutex, m_navigations);
}

std::vector<std::string> FakeMainWindow::scripts() const
{
    return locked_copy(m_mutex, m_scripts);
}

std::vector<FakeMainWindow::EmittedEvent> FakeMainWindow::events() const
{
    return locked_copy(m_mutex, m_events);
}

std::vector<std::string> FakeMainWindow::failed_events() const
{
    return locked_copy(m_mutex, m_failed_events);
}

int FakeMainWindow::present_count() const
{
    return locked_copy(m_mutex, m_presents);
}

std::vector<std::vector<WebViewCookie>> FakeMainWindow::cookie_batches() const
{
    return locked_copy(m_mutex, m_cookie_batches);
}

std::vector<std::string> FakeMainWindow::calls() const
{
    return locked_copy(m_mutex, m_calls);
}

FakeShell::FakeShell()
    : m_window(std::make_shared<FakeMainWindow>())
{
}

// Answers nothing while the window is marked absent, though m_window itself lives as long as the
// fake.
std::shared_ptr<MainWindow> FakeShell::main_window()
{
    std::lock_guard guard(m_mutex);
    if (!m_window_present)
        return nullptr;
    return m_window;
}

// Counts the work, then runs it on the calling thread before returning, with the lock already
// released so the work may call back into the fake.
void FakeShell::run_on_ui_thread(std::function<void()> work)
{
    {
        std::lock_guard guard(m_mutex);
        ++m_ui_work;
    }
    work();
}

void FakeShell::show_file_dialog(FileDialogRequest request, OneShotSender<DialogAnswer> answer)
{
    // Each request is recorded. The oldest scripted entry is taken if there is one; otherwise the
    // sender is held, in order, for answer_held_dialog or close_held_dialog.
    std::optional<ScriptedDialog> scripted;
    {
        std::lock_guard guard(m_mutex);
        m_dialogs.push_back(std::move(request));
        if (!m_scripted_dialogs.empty()) {
            scripted = std::move(m_scripted_dialogs.front());
            m_scripted_dialogs.pop_front();
        } else {
            m_held_dialogs.push_back(std::move(answer));
        }
    }
    // Woken after every request, so wait_for_dialogs can check the count of recorded requests
    // again.
    m_dialog_asked.notify_all();
    // The answer is sent outside the lock: it may run the waiting side's continuation.
    if (scripted && !scripted->close)
        answer.send(std::move(scripted->answer));
}

template<typename T>
void FakeShell::open_or_fail(std::vector<T>& record, T target, const OpenerAnswer& answer)
{
    // outcome starts as success. When a failure is set, the target is not recorded and the answer
    // carries the error instead.
    Result<void> outcome;
    {
        std::lock_guard guard(m_mutex);
        if (m_opener_failure)
            outcome = Error(*m_opener_failure);
        else
            record.push_back(std::move(target));
    }
    // Outside the lock: the answer may call back into the fake.
    answer(std::move(outcome));
}

void FakeShell::open_with_default_handler(const std::string& url_or_path, OpenerAnswer answer)
{
    open_or_fail(m_opened, url_or_path, answer);
}

void FakeShell::open_path(const std::filesystem::path& path, OpenerAnswer answer)
{
    open_or_fail(m_opened_paths, path, answer);
}

std::vector<std::string> FakeShell::content_types_among(const std::filesystem::path& path, const std::vector<std::string>& types)
{
    std::lock_guard guard(m_mutex);
    std::vector<std::string> found;
    // Types are looked up by file name alone, so /a/x.pdf and /b/x.pdf share whatever
    // set_content_types gave for "x.pdf". The result keeps the stored order and drops types that
    // were not asked for.
    auto seen = m_content_types.find(path.filename().string());
    if (seen == m_content_types.end())
        return found;
    for (const auto& type : seen->second) {
        if (std::find(types.begin(), types.end(), type) != types.end())
            found.push_back(type);
    }
    return found;
}

void FakeShell::set_content_types(const std::string& name, std::vector<std::string> types)
{
    std::lock_guard guard(m_mutex);
    m_content_types[name] = std::move(types);
}

Result<void> FakeShell::build_main_window(MainWindowSettings settings)
{
    std::lock_guard guard(m_mutex);
    if (m_build_failure)
        return Error(*m_build_failure);
    m_built_settings = std::move(settings);
    // Records whether set_application_menu ran earlier, so a test can check the order of the two
    // calls.
    m_menu_set_before_build = m_menu.has_value();
    m_window_present = true;
    return {};
}

Result<void> FakeShell::set_application_menu(const MenuBar& menu, std::function<void(std::string_view)> on_own_item)
{
    // A failed call keeps any earlier menu and handler and is not counted.
    std::lock_guard guard(m_mutex);
    if (m_menu_failure)
        return Error(*m_menu_failure);
    m_menu = menu;
    m_menu_handler = std::move(on_own_item);
    ++m_menu_set_count;
    return {};
}

std::optional<MenuBar> FakeShell::menu() const
{
    return locked_copy(m_mutex, m_menu);
}

int FakeShell::menu_set_count() const
{
    return locked_copy(m_mutex, m_menu_set_count);
}

void FakeShell::fail_menu(std::optional<std::string> message)
{
    locked_set(m_mutex, m_menu_failure, std::move(message));
}

bool FakeShell::choose_menu_item(std::string_view item_id)
{
    // The handler is copied out under the lock and called without it, so it may set a new menu or
    // call back into the fake in other ways.
    std::function<void(std::string_view)> handler;
    {
        std::lock_guard guard(m_mutex);
        handler = m_menu_handler;
    }
    if (!handler)
        return false;
    handler(item_id);
    return true;
}

bool FakeShell::menu_set_before_build() const
{
    return locked_copy(m_mutex, m_menu_set_before_build);
}

std::optional<MainWindowSettings> FakeShell::built_settings() const
{
    std::lock_guard guard(m_mutex);
    return m_built_settings;
}

void FakeShell::fail_build(std::optional<std::string> message)
{
    std::lock_guard guard(m_mutex);
    m_build_failure = std::move(message);
}

std::vector<std::filesystem::path> FakeShell::opened_paths() const
{
    return locked_copy(m_mutex, m_opened_paths);
}

void FakeShell::clear_opened()
{
    std::lock_guard guard(m_mutex);
    m_opened.clear();
    m_opened_paths.clear();
}

// Shares the opener's failure with the two open calls, but reports it as a return value rather
// than through an answer callback.
Result<void> FakeShell::reveal_in_file_manager(const std::filesystem::path& path)
{
    std::lock_guard guard(m_mutex);
    if (m_opener_failure)
        return Error(*m_opener_failure);
    m_revealed.push_back(path);
    return {};
}

std::optional<std::filesystem::path> FakeShell::app_data_dir()
{
    return locked_copy(m_mutex, m_app_data_dir);
}

std::optional<std::filesystem::path> FakeShell::downloads_dir()
{
    return locked_copy(m_mutex, m_downloads_dir);
}

std::optional<std::filesystem::path> FakeShell::home_dir()
{
    return locked_copy(m_mutex, m_home_dir);
}

void FakeShell::set_main_window_present(bool present)
{
    std::lock_guard guard(m_mutex);
    m_window_present = present;
}

void FakeShell::set_app_data_dir(std::optional<std::filesystem::path> folder)
{
    locked_set(m_mutex, m_app_data_dir, std::move(folder));
}

void FakeShell::set_downloads_dir(std::optional<std::filesystem::path> folder)
{
    locked_set(m_mutex, m_downloads_dir, std::move(folder));
}

void FakeShell::set_home_dir(std::optional<std::filesystem::path> folder)
{
    locked_set(m_mutex, m_home_dir, std::move(folder));
}

void FakeShell::script_dialog_answer(DialogAnswer answer)
{
    std::lock_guard guard(m_mutex);
    // Queued in order: each new dialog takes the oldest entry.
    m_scripted_dialogs.push_back({ false, std::move(answer) });
}

void FakeShell::script_dialog_closed()
{
    std::lock_guard guard(m_mutex);
    // A close entry carries no answer; show_file_dialog drops the sender unsent when it takes one.
    m_scripted_dialogs.push_back({ true, std::nullopt });
}

std::vector<FileDialogRequest> FakeShell::dialogs() const
{
    return locked_copy(m_mutex, m_dialogs);
}

// The predicate tests the recorded count, so dialogs asked before the wait began are counted, and
// a wake-up without enough dialogs waits on.
bool FakeShell::wait_for_dialogs(size_t count, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    return m_dialog_asked.wait_for(lock, timeout, [&] { return m_dialogs.size() >= count; });
}

size_t FakeShell::held_dialogs() const
{
    std::lock_guard guard(m_mutex);
    return m_held_dialogs.size();
}

// Moves the oldest held sender out under the lock, so the caller can send it or drop it after the
// lock is released.
std::optional<OneShotSender<DialogAnswer>> FakeShell::take_held_dialog()
{
    std::lock_guard guard(m_mutex);
    if (m_held_dialogs.empty())
        return std::nullopt;
    std::optional<OneShotSender<DialogAnswer>> sender(std::move(m_held_dialogs.front()));
    m_held_dialogs.pop_front();
    return sender;
}

// Both answer outside the lock: the answer may run the waiting side's continuation.
bool FakeShell::answer_held_dialog(DialogAnswer answer)
{
    auto sender = take_held_dialog();
    if (!sender)
        return false;
    sender->send(std::move(answer));
    return true;
}

bool FakeShell::close_held_dialog()
{
    // Dropped unsent: the waiting side sees the channel closed.
    return take_held_dialog().has_value();
}

void FakeShell::fail_opener(std::optional<std::string> message)
{
    locked_set(m_mutex, m_opener_failure, std::move(message));
}

std::vector<std::string> FakeShell::opened() const
{
    return locked_copy(m_mutex, m_opened);
}

std::vector<std::filesystem::path> FakeShell::revealed() const
{
    return locked_copy(m_mutex, m_revealed);
}

int FakeShell::ui_work_count() const
{
    return locked_copy(m_mutex, m_ui_work);
}

// The state has no HTTP session and an empty FolderStore. The handle is given the addresses of
// shell and runtime, so both must outlive its use.
AppHandle make_app(Shell& shell, TaskRuntime& runtime)
{
    return AppHandle { std::make_shared<AppState>(nullptr, std::make_shared<FolderStore>()), &shell, &runtime };
}

} // namespace lumivane::test_support
