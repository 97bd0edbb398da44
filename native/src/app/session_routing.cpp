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

// What follows a session known to be signed in: the cookies go first, so that they are in
// place when the page the window moves on to loads (the bridge queues its work on the UI
// thread, and the navigation is queued there after it).
void move_on_signed_in(const AppHandle& app, MainWindow& window, AppState& state)
{
    cookie_bridge::mirror_cookies_to_webview(window, *state.http_session->cookie_jar);
    folders::open_pending_after_sign_in(app);
}

} // namespace

void finish_sign_in(const AppHandle& app, AppState& state)
{
    set_signed_in(state, true);
    auto window = main_window(app);
    if (window)
        move_on_signed_in(app, *window, state);
}

void check_session_at_startup(const AppHandle& app)
{
    AppState& state = *app.state;
    bool signed_in = auth::probe_account(*state.http_session);
    set_signed_in(state, signed_in);
    auto window = main_window(app);
    if (!window)
        return;
    if (signed_in)
        move_on_signed_in(app, *window, state);
    else
        navigate_local(*window, SIGN_IN_PAGE);
}

} // namespace lumivane
