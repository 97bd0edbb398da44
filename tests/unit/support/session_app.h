#pragma once

// An application over a real HTTP session that talks to the test program's stand-in
// service (service_server()), a recording fake shell with its main window, and a data
// folder under /tmp into which the jar is saved as "cookies.json".
//
//   SessionApp fixture;                          // the server starts with no scripts
//   fixture.server().reply("/login", ...);
//   fixture.give_cookie("XSRF-TOKEN=abc; Path=/");
//   ... run the code under test with fixture.app() ...
//   fixture.saved_cookies()                      // what "cookies.json" holds, read back

#include "window/app_handle.h"
#include "state/http_session.h"
#include "support/fake_shell.h"
#include "support/service_server.h"
#include "support/temp_folder.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lumivane::test_support {

class SessionApp {
public:
    SessionApp();

    AppHandle app() { return AppHandle { m_state, &m_shell, &m_runtime }; }
    AppState& state() const { return *m_state; }
    HttpSession& session() const { return *m_state->http_session; }
    FakeShell& shell() { return m_shell; }
    FakeMainWindow& window() { return *m_shell.window(); }
    TestHttpServer& server() const { return service_server(); }

    const std::filesystem::path& data_folder() const { return m_data_folder; }
    std::filesystem::path cookie_file() const;
    // The data folder's key file protects the jar here, as where no Secret Service answers.
    std::shared_ptr<auth::KeyStore> key_store() const { return m_key_store; }

    // Stores a cookie as if the service had set it on a reply.
    void give_cookie(std::string_view set_cookie_field);
    // "name=value" of every cookie in the jar, in the store's order.
    std::vector<std::string> jar_cookies() const;
    // "name=value" of every cookie that "cookies.json" holds, read back by a fresh session.
    std::vector<std::string> saved_cookies() const;

private:
    TempFolder m_folder;
    std::filesystem::path m_data_folder;
    std::shared_ptr<auth::KeyStore> m_key_store;
    std::shared_ptr<AppState> m_state;
    FakeShell m_shell;
    // Destroyed before the shell: tasks still queued finish while the shell is there.
    TaskRuntime m_runtime;
};

// Polls until the condition holds; false when it still does not after the time-out. For
// work that runs as a task of its own, which nobody can join.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(5));

} // namespace lumivane::test_support
