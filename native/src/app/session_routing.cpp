#include "app/session_routing.h"

#include "auth/account_requests.h"
#include "cookie_bridge/mirror_cookies.h"
#include "folders/pending_pdf.h"
#include "state/http_session.h"
#include "window/main_window.h"

#include <string_view>

namespace lumivane {

namespace {

constexpr std::string_view SIGN_IN_PAGE = "login.html";

} // namespace

bool finish_sign_in(const AppHandle& app, AppState& state, SessionEpoch::Number session)
{
    // The cookies go first, so that they are in place when the page the window moves on to
    // loads (the bridge queues its work on the UI thread, and the navigation is queued
    // there after it). A sign-out waits for this step, and nothing of it happens after one.
    bool current = state.session_epoch.run_if_current(session, [&] {
        set_signed_in(state, true);
        if (auto window = main_window(app))
            cookie_bridge::mirror_cookies_to_webview(*window, *state.http_session->cookie_jar);
    });
    if (!current)
        return false;
    // The pending PDF's upload waits on the network: it checks the session itself.
    if (auto window = main_window(app))
        folders::open_pending_after_sign_in(app, *window, session);
    return true;
}

void check_session_at_startup(const AppHandle& app, SessionEpoch::Number session)
{
    AppState& state = *app.state;
    if (auth::probe_account(*state.http_session)) {
        finish_sign_in(app, state, session);
        return;
    }
    state.session_epoch.run_if_current(session, [&] {
        set_signed_in(state, false);
        if (auto window = main_window(app))
            navigate_local(*window, SIGN_IN_PAGE);
    });
}

void check_session_at_startup(const AppHandle& app)
{
    check_session_at_startup(app, app.state->session_epoch.current());
}

} // namespace lumivane
