#include "commands/auth.h"

#include "app/session_routing.h"
#include "auth/account_requests.h"
#include "auth/cookie_jar_file.h"
#include "auth/sign_in.h"
#include "commands/invoke_handler.h"
#include "folders/editor_opening.h"
#include "state/http_session.h"
#include "window/main_window.h"

#include <string_view>

namespace lumivane::commands {

namespace {

constexpr std::string_view SIGN_IN_PAGE = "login.html";

// Runs a sign-in and answers its outcome. The answer waits until finish_sign_in has
// ended, so the page learns of a success only once the window has moved on. A sign-out
// while the service was asked wins: its reply stored no cookie, and the answer is the
// failure "Please sign in first.".
template<typename SignIn>
void answer_sign_in(const AppHandle& app, std::string_view command, Responder responder, SignIn sign_in)
{
    auto state = state_argument(app, command);
    if (state.is_error()) {
        responder.reject(state.error().message());
        return;
    }
    auto session = state.value()->session_epoch.current();
    auto outcome = sign_in(*state.value()->http_session);
    if (outcome.ok && !finish_sign_in(app, *state.value(), session))
        outcome = auth::auth_failure(std::string(folders::PLEASE_SIGN_IN));
    responder.resolve(auth::to_json(outcome));
}

void login(const AppHandle& app, Args& args, Responder responder)
{
    answer_sign_in(app, "login", std::move(responder), [&](HttpSession& session) {
        return auth::sign_in_with_password(session, args.string("email"), args.string("password"));
    });
}

void verify_magic_code(const AppHandle& app, Args& args, Responder responder)
{
    answer_sign_in(app, "verify_magic_code", std::move(responder), [&](HttpSession& session) {
        return auth::sign_in_with_code(session, args.string("email"), args.string("code"));
    });
}

void send_magic_code(const AppHandle& app, Args& args, Responder responder)
{
    auto state = state_argument(app, "send_magic_code");
    if (state.is_error()) {
        responder.reject(state.error().message());
        return;
    }
    auto sent = auth::request_sign_in_code(*state.value()->http_session, args.string("email"));
    if (sent.is_error()) {
        responder.reject(sent.error().message());
        return;
    }
    responder.resolve(nullptr);
}

// Never fails on its own account: the service's answer is ignored, and the local session
// ends whatever it was.
void sign_out(const AppHandle& app, Args&, Responder responder)
{
    auto found = state_argument(app, "sign_out");
    if (found.is_error()) {
        responder.reject(found.error().message());
        return;
    }
    AppState& state = *found.value();
    HttpSession& session = *state.http_session;

    // Chosen on the start page, the sign-out waits for the saved jar: the logout then ends
    // the service's session, and the save below has its file.
    session.jar_loading.wait_until_loaded();
    // Ending the session first waits for an upload's binding, a save's write or a sign-in's
    // routing that is running, and any that comes later finds its session ended.
    state.session_epoch.end([&] {
        state.session.with([](SessionState& record) {
            record.pending_pdf.reset();
            record.uploads.clear();
            record.signed_in = false;
        });
    });
    auth::post_logout(session);
    // Clearing the jar ends every request sent before it: their replies store no cookie.
    session.cookie_jar->clear();
    auth::save_cookie_jar(session);
    if (auto window = main_window(app))
        navigate_local(*window, SIGN_IN_PAGE);
    responder.resolve(nullptr);
}

} // namespace

const CommandTable& auth_commands()
{
    static const CommandTable table = {
        { "login", Runs::Task, { { "email", ArgType::String }, { "password", ArgType::String } }, login },
        { "verify_magic_code", Runs::Task, { { "email", ArgType::String }, { "code", ArgType::String } }, verify_magic_code },
        { "send_magic_code", Runs::Task, { { "email", ArgType::String } }, send_magic_code },
        { "sign_out", Runs::Task, {}, sign_out },
    };
    return table;
}

} // namespace lumivane::commands
