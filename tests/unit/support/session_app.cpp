/*
 * Sets up an app state over a fresh HTTP session whose cookie jar is loaded from a data folder
 * inside a temporary folder, guarded by a key file store there. Helpers list the jar's cookies as
 * name=value strings and read the saved file back through a second session loaded the same way.
 */
#include "support/session_app.h"

#include "auth/cookie_jar_file.h"
#include "auth/key_file_store.h"

#include <thread>

namespace lumivane::test_support {

namespace {

std::vector<std::string> pairs_of(const http::CookieStore& store)
{
    std::vector<std::string> pairs;
    for (const auto& cookie : store.all())
        pairs.push_back(cookie.name() + "=" + cookie.value());
    return pairs;
}

} // namespace

SessionApp::SessionApp()
    : m_data_folder(m_folder.path() / "com.lumivane.desktop")
    , m_key_store(std::make_shared<auth::KeyFileStore>(m_data_folder / auth::KEY_FILE_NAME))
{
    // Clearing the shared server first gives each fixture no scripts and no recorded requests.
    service_server().clear();
    m_state = std::make_shared<AppState>(HttpSession::create().release_value(), std::make_shared<FolderStore>());
    auth::load_cookie_jar(*m_state->http_session, m_data_folder, m_key_store);
}

std::filesystem::path SessionApp::cookie_file() const
{
    return m_data_folder / auth::COOKIE_FILE_NAME;
}

void SessionApp::give_cookie(std::string_view set_cookie_field)
{
    session().cookie_jar->store_response_cookies(Url::parse(server().origin()).release_value(), { set_cookie_field });
}

std::vector<std::string> SessionApp::jar_cookies() const
{
    return pairs_of(*session().cookie_jar);
}

std::vector<std::string> SessionApp::saved_cookies() const
{
    // A separate session sees only what reached the data folder, not the live jar.
    auto fresh = HttpSession::create().release_value();
    auth::load_cookie_jar(*fresh, m_data_folder, m_key_store);
    return pairs_of(*fresh->cookie_jar);
}

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        // The condition is checked before the deadline, so a zero timeout still tests it once.
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace lumivane::test_support
