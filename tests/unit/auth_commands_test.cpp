/*
 * Tests the sign-in, code, sign-out and start-up check commands against a scripted HTTP service, a
 * fake shell and window, and the app state. The AuthCommands fixture calls a command's body
 * directly, with a responder that records the server requests, the saved cookies, the signed-in
 * flag and the window's calls at the moment of the answer. Each test can then check what had
 * already happened when the page heard back. A sign-in first primes an XSRF token with GET /en and
 * then posts; on success the cookies are saved and pushed into the web view, and the window moves
 * to the welcome page. The StartUp tests drive setup with a key store chooser, a slow one
 * included, to check the order of loading the saved jar, the check and a sign-out.
 */
#include "auth/cookie_jar_file.h"
#include "commands/argument_decoder.h"
#include "app/session_routing.h"
#include "commands/auth.h"
#include "commands/invoke_handler.h"
#include "app/setup.h"
#include "support/answer_probe.h"
#include "support/log_capture.h"
#include "support/request_gate.h"
#include "support/session_app.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <thread>

using namespace lumivane;
using namespace lumivane::commands;
using test_support::AnswerProbe;
using test_support::LogCapture;
using test_support::ScriptedReply;
using test_support::SessionApp;
using Texts = std::vector<std::string>;

namespace {

// A session cookie with Max-Age, so it is kept and saved; the tests compare the saved and jar
// forms as name=value only.
constexpr const char* SESSION_COOKIE = "lumivane_session=signed-in; Path=/; Max-Age=3600; HttpOnly";
const std::string WELCOME = "lumivane://localhost/welcome.html";
const std::string SIGN_IN_PAGE = "lumivane://localhost/login.html";

// Looks a command up by name in auth_commands and throws on a name not in the table, so a mistyped
// name fails the test at once.
const Command& command(std::string_view name)
{
    const auto& table = auth_commands();
    auto found = std::find_if(table.begin(), table.end(), [&](const Command& c) { return c.name == name; });
    if (found == table.end())
        throw std::runtime_error("no such command");
    return *found;
}

Args arguments(std::initializer_list<std::pair<const char*, const char*>> values)
{
    Args args;
    for (const auto& [key, value] : values)
        args.set_string(key, value);
    return args;
}

// What the world looked like when the page received its answer.
struct AtAnswer {
    std::string answer; // the resolved JSON text, or "rejected: " and the text
    Texts requests; // "METHOD target", in order
    Texts saved_cookies;
    bool signed_in { false };
    Texts window_calls;
    Texts navigations;
};

class AuthCommands : public ::testing::Test {
protected:
    // Calls the body as the dispatcher's task would and records the world at the moment of
    // the answer, which therefore comes after every effect the command has.
    AtAnswer call(std::string_view name, Args args = {})
    {
        AtAnswer seen;
        // Set only inside the responder; a body that returned without answering fails the EXPECT
        // below.
        bool answered = false;
        Responder responder([&](Answer answer) {
            answered = true;
            seen.answer = answer.is_error() ? "rejected: " + answer.error().message() : answer.value().dump();
            for (const auto& request : fixture.server().requests())
                seen.requests.push_back(request.method + " " + request.target);
            seen.saved_cookies = fixture.saved_cookies();
            seen.signed_in = is_signed_in(fixture.state());
            seen.window_calls = fixture.window().calls();
            seen.navigations = fixture.window().navigations();
        });
        command(name).body(fixture.app(), args, std::move(responder));
        EXPECT_TRUE(answered);
        return seen;
    }

    // Scripts GET /en to set an XSRF-TOKEN cookie with a percent-encoded value; the sign-out test
    // shows the header carries it decoded.
    void serve_priming() { fixture.server().reply("/en", ScriptedReply::text(200, "<html>").header("Set-Cookie", "XSRF-TOKEN=tok%3D; Path=/")); }

    SessionApp fixture;
};

} // namespace

TEST_F(AuthCommands, a_password_sign_in_moves_the_window_on_before_it_answers)
{
    serve_priming();
    // isSubscribed in the service reply is copied into the answer.
    fixture.server().reply("/login", ScriptedReply::json(200, R"({"isSubscribed":true})").header("Set-Cookie", SESSION_COOKIE));

    auto seen = call("login", arguments({ { "email", "a@b.example" }, { "password", "secret" } }));

    EXPECT_EQ(seen.answer, R"({"ok":true,"message":null,"isSubscribed":true})");
    EXPECT_EQ(seen.requests, (Texts { "GET /en", "POST /login" }));
    // Only the session cookie is saved, not the primed token, though the web view receives a batch
    // of two cookies below.
    EXPECT_EQ(seen.saved_cookies, (Texts { "lumivane_session=signed-in" }));
    EXPECT_TRUE(seen.signed_in);
    // The cookies are queued for the web view before the page the window moves on to.
    EXPECT_EQ(seen.window_calls, (Texts { "cookies", "navigate" }));
    EXPECT_EQ(seen.navigations, (Texts { WELCOME }));
    auto batches = fixture.window().cookie_batches();
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0].size(), 2u);
}

TEST_F(AuthCommands, a_code_sign_in_has_the_same_effects)
{
    serve_priming();
    fixture.server().reply("/login/verify-code", ScriptedReply::json(200, "{}").header("Set-Cookie", SESSION_COOKIE));

    auto seen = call("verify_magic_code", arguments({ { "email", "a@b.example" }, { "code", "000123" } }));

    // The reply body has no isSubscribed, so the answer reports false.
    EXPECT_EQ(seen.answer, R"({"ok":true,"message":null,"isSubscribed":false})");
    EXPECT_EQ(seen.requests, (Texts { "GET /en", "POST /login/verify-code" }));
    // The body puts code before email, the reverse of the order the arguments were set in.
    EXPECT_EQ(fixture.server().requests_to("/login/verify-code")[0].body, R"({"code":"000123","email":"a@b.example"})");
    EXPECT_EQ(seen.saved_cookies, (Texts { "lumivane_session=signed-in" }));
    EXPECT_TRUE(seen.signed_in);
    EXPECT_EQ(seen.window_calls, (Texts { "cookies", "navigate" }));
}

TEST_F(AuthCommands, a_failed_sign_in_answers_the_failure_and_changes_nothing)
{
    serve_priming();
    // When errors.email is present, its first entry becomes the message in place of the top-level
    // one; a 419 is answered with a fixed session-expired text.
    fixture.server().reply("/login", ScriptedReply::json(422, R"({"message":"x","errors":{"email":["These credentials do not match our records."]}})"));
    fixture.server().reply("/login/verify-code", ScriptedReply::json(419, "{}"));

    auto password = call("login", arguments({ { "email", "a@b.example" }, { "password", "wrong" } }));
    EXPECT_EQ(password.answer, R"({"ok":false,"message":"These credentials do not match our records.","isSubscribed":false})");
    auto code = call("verify_magic_code", arguments({ { "email", "a@b.example" }, { "code", "999999" } }));
    EXPECT_EQ(code.answer, R"({"ok":false,"message":"Session expired. Please try again.","isSubscribed":false})");

    EXPECT_FALSE(is_signed_in(fixture.state()));
    // A failed attempt never writes the cookie file.
    EXPECT_FALSE(std::filesystem::exists(fixture.cookie_file()));
    EXPECT_TRUE(fixture.window().calls().empty());
    // The token from priming stays in the jar for the next attempt.
    EXPECT_EQ(fixture.jar_cookies(), (Texts { "XSRF-TOKEN=tok%3D" }));
}

// At every level, no line holds what the user typed to sign in, whether the service takes
// it or refuses it: the address, the password and the code.
TEST_F(AuthCommands, no_sign_in_text_reaches_the_log_at_any_level)
{
    // Captures every level down to trace, so a leak at the lowest level still shows.
    LogCapture logs { "trace" };
    serve_priming();
    fixture.server().reply("/login", ScriptedReply::json(200, R"({"isSubscribed":true})").header("Set-Cookie", SESSION_COOKIE));
    fixture.server().reply("/login/verify-code", ScriptedReply::json(422, R"({"message":"Wrong code."})"));
    fixture.server().reply("/login/send-code", ScriptedReply::json(200, "{}"));
    // Distinctive texts make a substring search over the log lines reliable.
    const char* email = "typed-addr-5k@b.example";

    EXPECT_EQ(call("send_magic_code", arguments({ { "email", email } })).answer, "null");
    EXPECT_EQ(call("verify_magic_code", arguments({ { "email", email }, { "code", "481516" } })).answer,
        R"({"ok":false,"message":"Wrong code.","isSubscribed":false})");
    EXPECT_EQ(call("login", arguments({ { "email", email }, { "password", "pa55-w0rd-typed" } })).answer,
        R"({"ok":true,"message":null,"isSubscribed":true})");

    // The capture is live: the sign-in's copy of the cookies into the web view is logged.
    EXPECT_TRUE(logs.contains("[cookie-bridge] WebView2 cookies updated"));
    // The search is by fragments, so a line holding only the local part of the address also
    // counts.
    EXPECT_EQ(logs.lines_holding_any_of({ "typed-addr-5k", "pa55-w0rd-typed", "481516" }), Texts {});
}

TEST_F(AuthCommands, asking_for_a_code_answers_null_or_rejects_with_the_text)
{
    serve_priming();
    // The reply sets a session cookie, yet asking for a code neither signs in nor saves the
    // cookie.
    fixture.server().reply("/login/send-code", ScriptedReply::json(200, R"({"message":"sent"})").header("Set-Cookie", SESSION_COOKIE));
    auto sent = call("send_magic_code", arguments({ { "email", "a@b.example" } }));
    EXPECT_EQ(sent.answer, "null");
    EXPECT_FALSE(sent.signed_in);
    EXPECT_FALSE(std::filesystem::exists(fixture.cookie_file()));
    EXPECT_TRUE(sent.window_calls.empty());

    // The new script for the same target makes the second call meet a 419.
    fixture.server().reply("/login/send-code", ScriptedReply::json(419, "{}"));
    auto refused = call("send_magic_code", arguments({ { "email", "a@b.example" } }));
    // Unlike a failed sign-in, a failure here rejects the call instead of resolving with ok false.
    EXPECT_EQ(refused.answer, "rejected: Session expired. Please try again.");
}

TEST_F(AuthCommands, without_a_main_window_a_sign_in_only_sets_the_flag_and_saves)
{
    serve_priming();
    fixture.server().reply("/login", ScriptedReply::json(200, R"({"isSubscribed":true})").header("Set-Cookie", SESSION_COOKIE));
    // The pending PDF shows that a sign-in without a window leaves it in place for later.
    set_pending_pdf(fixture.state(), "/tmp/waiting.pdf");
    fixture.shell().set_main_window_present(false);

    auto seen = call("login", arguments({ { "email", "a@b.example" }, { "password", "secret" } }));

    EXPECT_EQ(seen.answer, R"({"ok":true,"message":null,"isSubscribed":true})");
    EXPECT_TRUE(seen.signed_in);
    EXPECT_EQ(seen.saved_cookies, (Texts { "lumivane_session=signed-in" }));
    EXPECT_TRUE(seen.window_calls.empty());
    EXPECT_EQ(take_pending_pdf(fixture.state()), std::filesystem::path("/tmp/waiting.pdf"));
}

TEST_F(AuthCommands, a_call_without_its_arguments_is_rejected_before_anything_is_sent)
{
    // Going through invoke_handler and the command index decodes the arguments first, unlike
    // call(), which hands prepared Args straight to the body.
    auto index = CommandIndex::create(auth_commands()).release_value();
    AnswerProbe probe;
    invoke_handler(fixture.app(), index, { "login", R"({"email":"a@b.example"})" }, probe.responder());
    ASSERT_TRUE(probe.wait());
    EXPECT_EQ(probe.error(), missing_argument_text("login", "password"));
    AnswerProbe number;
    // code must be a string; a number is rejected as a missing key is, and neither call reaches
    // the server.
    invoke_handler(fixture.app(), index, { "verify_magic_code", R"({"email":"a@b.example","code":123456})" }, number.responder());
    ASSERT_TRUE(number.wait());
    EXPECT_TRUE(number.rejected());
    EXPECT_TRUE(fixture.server().requests().empty());
}

TEST_F(AuthCommands, the_state_reaches_the_commands_only_when_registered)
{
    for (const char* name : { "login", "verify_magic_code", "send_magic_code", "sign_out" }) {
        SCOPED_TRACE(name);
        AnswerProbe probe;
        Args args = arguments({ { "email", "a@b.example" }, { "password", "p" }, { "code", "1" } });
        // The handle has a shell but no state and no runtime; each command reports the missing
        // state before sending anything.
        command(name).body(AppHandle { nullptr, &fixture.shell(), nullptr }, args, probe.responder());
        ASSERT_TRUE(probe.wait());
        EXPECT_EQ(probe.error(), fmt::format("command \"{}\": argument \"state\" is missing: the application state is not registered", name));
    }
    EXPECT_TRUE(fixture.server().requests().empty());
}

TEST_F(AuthCommands, sign_out_tells_the_service_then_forgets_the_session)
{
    // Sets up a signed-in run: a token, a session cookie saved to file, a pending PDF and an
    // upload binding, all of which sign-out clears.
    fixture.give_cookie("XSRF-TOKEN=tok%3D; Path=/");
    fixture.give_cookie(SESSION_COOKIE);
    auth::save_cookie_jar(fixture.session());
    set_signed_in(fixture.state(), true);
    set_pending_pdf(fixture.state(), "/tmp/waiting.pdf");
    remember_upload(fixture.state(), "uuid-1", "/tmp/bound.pdf");
    // The logout reply sets a fresh token with Max-Age, so the test can show that it is dropped
    // too.
    fixture.server().reply("/logout", ScriptedReply::text(204).header("Set-Cookie", "XSRF-TOKEN=fresh; Path=/; Max-Age=60"));

    auto seen = call("sign_out");

    EXPECT_EQ(seen.answer, "null");
    EXPECT_EQ(seen.requests, (Texts { "POST /logout" }));
    auto logout = fixture.server().requests_to("/logout")[0];
    // The header names and their order are fixed, and Content-Length is sent even with an empty
    // body.
    EXPECT_EQ(logout.header_names(), (Texts { "Host", "Accept", "X-XSRF-TOKEN", "X-Requested-With", "User-Agent", "Cookie", "Content-Length" }));
    // The token goes out percent-decoded: tok%3D becomes tok=.
    EXPECT_EQ(logout.header("X-XSRF-TOKEN"), "tok=");
    EXPECT_EQ(logout.body, "");
    // Even the cookie that the logout reply set is gone, in the jar and in the file.
    EXPECT_TRUE(fixture.jar_cookies().empty());
    // The file still exists but holds no cookies: sign-out saves the emptied jar instead of
    // deleting the file.
    EXPECT_TRUE(std::filesystem::exists(fixture.cookie_file()));
    EXPECT_TRUE(seen.saved_cookies.empty());
    EXPECT_FALSE(seen.signed_in);
    EXPECT_EQ(take_pending_pdf(fixture.state()), std::nullopt);
    EXPECT_EQ(lookup_local_path(fixture.state(), "uuid-1"), std::nullopt);
    EXPECT_EQ(seen.navigations, (Texts { SIGN_IN_PAGE }));
    // The web view keeps its cookies: the bridge never removes any.
    EXPECT_TRUE(fixture.window().cookie_batches().empty());
}

TEST_F(AuthCommands, sign_out_ends_the_local_session_whatever_the_service_does)
{
    // drop_mid_body cuts the reply off, so the logout request fails from the client's side.
    auto unreachable = ScriptedReply::text(204, "partial body");
    unreachable.drop_mid_body = true;
    fixture.server().reply("/logout", unreachable);
    fixture.give_cookie(SESSION_COOKIE);
    set_signed_in(fixture.state(), true);

    auto seen = call("sign_out");

    EXPECT_EQ(seen.answer, "null");
    // No token in the jar: the header goes out empty, nothing primes.
    EXPECT_EQ(seen.requests, (Texts { "POST /logout" }));
    EXPECT_EQ(fixture.server().requests_to("/logout")[0].header("X-XSRF-TOKEN"), "");
    EXPECT_TRUE(fixture.jar_cookies().empty());
    EXPECT_TRUE(std::filesystem::exists(fixture.cookie_file()));
    EXPECT_FALSE(seen.signed_in);
    EXPECT_EQ(seen.navigations, (Texts { SIGN_IN_PAGE }));
}

TEST_F(AuthCommands, sign_out_without_a_data_folder_writes_nothing)
{
    // With no cookie file path the jar is cleared only in memory, and without a window there is no
    // navigation.
    fixture.session().cookie_file.set(std::nullopt);
    fixture.give_cookie(SESSION_COOKIE);
    fixture.shell().set_main_window_present(false);
    auto seen = call("sign_out");
    EXPECT_EQ(seen.answer, "null");
    EXPECT_TRUE(fixture.jar_cookies().empty());
    EXPECT_FALSE(std::filesystem::exists(fixture.cookie_file()));
    EXPECT_TRUE(fixture.window().calls().empty());
}

TEST_F(AuthCommands, the_start_up_check_routes_by_the_account_page)
{
    // A chain of `hops` redirects on the service that ends at the account reply.
    auto redirect_chain = [&](int hops) {
        // With hops = 4 the client follows five redirects (from /en/account, then /hop/1 to
        // /hop/4) and reaches the reply; hops = 5 makes six, past the limit.
        fixture.server().reply("/en/account", ScriptedReply::redirect(302, "/hop/1"));
        for (int hop = 1; hop <= hops; ++hop) {
            auto next = hop == hops ? std::string("/account-reply") : "/hop/" + std::to_string(hop + 1);
            fixture.server().reply("/hop/" + std::to_string(hop), ScriptedReply::redirect(302, next));
        }
        fixture.server().reply("/account-reply", ScriptedReply::json(200, R"({"email":"a@b.example"})"));
    };
    auto dropped = ScriptedReply::json(200, R"({"email":"a@b.example"})");
    dropped.drop_mid_body = true;
    struct Case {
        const char* situation;
        std::function<void()> script;
        bool signed_in;
    };
    // Only a 200 at the end counts as signed in: 204, 401, 419, an unscripted 404 and an over-long
    // chain all lead to the sign-in page, while a 200 with an HTML body still signs in.
    const Case cases[] = {
        { "200", [&] { fixture.server().reply("/en/account", ScriptedReply::json(200, "{}")); }, true },
        { "200 with a body that is not JSON", [&] { fixture.server().reply("/en/account", ScriptedReply::text(200, "<html>")); }, true },
        { "401", [&] { fixture.server().reply("/en/account", ScriptedReply::json(401, R"({"message":"Unauthenticated."})")); }, false },
        { "419", [&] { fixture.server().reply("/en/account", ScriptedReply::json(419, "{}")); }, false },
        { "204", [&] { fixture.server().reply("/en/account", ScriptedReply::text(204)); }, false },
        { "unscripted: 404", [] {}, false },
        { "redirects within the limit to a 200", [&] { redirect_chain(4); }, true },
        { "more redirects than the limit", [&] { redirect_chain(5); }, false },
        // Only the status is read.
        { "200 whose body breaks off", [&] { fixture.server().reply("/en/account", dropped); }, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.situation);
        SessionApp started; // the same service, with no scripts left
        // Each case gives only the session cookie, so the Cookie header carries just that cookie
        // and no XSRF token header appears.
        started.give_cookie(SESSION_COOKIE);
        c.script();

        check_session_at_startup(started.app());

        EXPECT_EQ(is_signed_in(started.state()), c.signed_in);
        // Redirect hops go to other targets, so exactly one request reaches /en/account in every
        // case.
        auto checks = started.server().requests_to("/en/account");
        ASSERT_EQ(checks.size(), 1u);
        EXPECT_EQ(checks[0].header_names(), (Texts { "Host", "Accept", "X-Requested-With", "User-Agent", "Cookie" }));
        EXPECT_EQ(checks[0].header("Accept"), "application/json");
        EXPECT_EQ(checks[0].header("Cookie"), "lumivane_session=signed-in");
        if (c.signed_in) {
            // A signed-in check pushes cookies into the web view before navigating; a signed-out
            // one only navigates.
            EXPECT_EQ(started.window().calls(), (Texts { "cookies", "navigate" }));
            EXPECT_EQ(started.window().navigations(), (Texts { WELCOME }));
        } else {
            EXPECT_EQ(started.window().calls(), (Texts { "navigate" }));
            EXPECT_EQ(started.window().navigations(), (Texts { SIGN_IN_PAGE }));
        }
        // The check never saves the jar, nor empties it.
        EXPECT_FALSE(std::filesystem::exists(started.cookie_file()));
        EXPECT_EQ(started.jar_cookies(), (Texts { "lumivane_session=signed-in" }));
    }
}

TEST_F(AuthCommands, a_start_up_check_without_a_main_window_only_sets_the_flag)
{
    fixture.server().reply("/en/account", ScriptedReply::json(200, "{}"));
    set_pending_pdf(fixture.state(), "/tmp/waiting.pdf");
    fixture.shell().set_main_window_present(false);
    check_session_at_startup(fixture.app());
    EXPECT_TRUE(is_signed_in(fixture.state()));
    EXPECT_TRUE(fixture.window().calls().empty());
    EXPECT_EQ(take_pending_pdf(fixture.state()), std::filesystem::path("/tmp/waiting.pdf"));
}

TEST(StartUp, setup_restores_the_saved_session_and_checks_it_once_the_window_exists)
{
    // A previous run signed in and saved its jar.
    SessionApp previous;
    previous.give_cookie(SESSION_COOKIE);
    auth::save_cookie_jar(previous.session());
    previous.server().reply("/en/account", ScriptedReply::json(200, "{}"));

    test_support::FakeShell shell;
    shell.set_main_window_present(false);
    // The earlier run saved its jar in its data folder; pointing this shell at the same folder
    // lets setup find that file.
    shell.set_app_data_dir(previous.data_folder());
    TaskRuntime runtime;
    // The new state starts with a fresh session and an empty folder store; setup is expected to
    // fill in the cookie file and folders file paths.
    AppHandle app { std::make_shared<AppState>(HttpSession::create().release_value(), std::make_shared<FolderStore>()), &shell, &runtime };
    auto key_store = previous.key_store();
    // The chooser receives a path and returns the key stores; here it hands back the earlier run's
    // store, so the saved jar can be read.
    ASSERT_FALSE(setup(app, { "/usr/bin/lumivane" }, "", [&](const std::filesystem::path&) { return auth::KeyStores { key_store, {} }; }).is_error());

    // setup returns before the check has run, so the test waits until the window has navigated.
    ASSERT_TRUE(test_support::wait_until([&] { return !shell.window()->navigations().empty(); }));
    EXPECT_EQ(shell.window()->navigations(), (Texts { WELCOME }));
    EXPECT_EQ(shell.window()->calls(), (Texts { "cookies", "navigate" }));
    EXPECT_TRUE(is_signed_in(*app.state));
    auto checks = previous.server().requests_to("/en/account");
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].header("Cookie"), "lumivane_session=signed-in");
    // The cookie file and the folders file both sit in the earlier run's data folder.
    EXPECT_EQ(app.state->http_session->cookie_file.copy(), previous.cookie_file());
    EXPECT_EQ(app.state->folder_store->folders_file.copy(), previous.data_folder() / "folders.json");
}

// Sign Out chosen on the start page while the key store is slow: it waits for the saved
// jar, so that the logout carries the saved session and the cleared jar is saved; the
// start-up check that answers afterwards signs nothing in.
TEST(StartUp, a_sign_out_before_the_jar_is_loaded_waits_for_it_and_stays_signed_out)
{
    SessionApp previous;
    previous.give_cookie(SESSION_COOKIE);
    auth::save_cookie_jar(previous.session());
    // The gate holds back the account check's reply, so the check is in flight but unanswered
    // while sign-out completes.
    test_support::Gate check;
    previous.server().handle("/en/account", check.holding(ScriptedReply::json(200, "{}")));

    test_support::FakeShell shell;
    shell.set_main_window_present(false);
    shell.set_app_data_dir(previous.data_folder());
    TaskRuntime runtime;
    AppHandle app { std::make_shared<AppState>(HttpSession::create().release_value(), std::make_shared<FolderStore>()), &shell, &runtime };
    // asked signals that setup reached the key store; answer releases the chooser, which blocks
    // until then.
    std::promise<void> asked;
    std::promise<void> answer;
    // share() gives the lambda its own copy of the future to wait on, since it captures answered
    // by value.
    auto answered = answer.get_future().share();
    auto key_store = previous.key_store();
    auto slow_chooser = [&, answered](const std::filesystem::path&) {
        asked.set_value();
        answered.wait();
        return auth::KeyStores { key_store, {} };
    };
    ASSERT_FALSE(setup(app, { "/usr/bin/lumivane" }, "", slow_chooser).is_error());
    // Waiting here makes sure the jar load has started, so the sign-out below begins while the
    // load is pending.
    asked.get_future().wait();

    AnswerProbe signed_out;
    Args none;
    // Runs on its own thread because the body blocks until the jar is loaded.
    std::thread sign_out_task([&] { command("sign_out").body(app, none, signed_out.responder()); });
    // While the key store has not answered, the sign-out does not either (a stretch in
    // which nothing may happen, begun once the key store was asked).
    EXPECT_FALSE(signed_out.wait(std::chrono::seconds(1)));
    answer.set_value();
    // Once the store answers, the jar loads and the start-up check goes out; the gate keeps the
    // check waiting until after the sign-out has answered.
    ASSERT_TRUE(check.wait_for_a_request());
    sign_out_task.join();
    ASSERT_TRUE(signed_out.wait());
    check.open();

    auto logouts = previous.server().requests_to("/logout");
    ASSERT_EQ(logouts.size(), 1u);
    // The logout carried the saved session, which shows that sign-out waited for the jar.
    EXPECT_EQ(logouts[0].header("Cookie"), "lumivane_session=signed-in");
    // The saved file now holds no cookies: the cleared jar was written after the logout.
    EXPECT_EQ(previous.saved_cookies(), Texts {});
    // The check's late answer, once it has been let go: nothing signs in (a fixed stretch,
    // begun after the gate opened, in which nothing may happen).
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_FALSE(is_signed_in(*app.state));
    EXPECT_EQ(shell.window()->navigations(), Texts { SIGN_IN_PAGE });
    // No Cookie header for the service root: the jar stays empty even after the check's late
    // reply.
    EXPECT_FALSE(app.state->http_session->cookie_jar->cookie_header(Url::parse(previous.server().url("/")).release_value()).has_value());
}
