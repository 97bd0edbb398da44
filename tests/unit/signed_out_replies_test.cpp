// What a command started before sign-out brings back after it: an upload's answer binds
// nothing and opens no editor, a download's answer writes no file, a sign-in or start-up
// check signs nothing in and moves the window nowhere, a hand-off hands no token on, and a
// listing shows no account documents.

#include "app/session_routing.h"
#include "auth/browser_handoff.h"
#include "commands/auth.h"
#include "http/cookie_store.h"

#include "support/request_gate.h"
#include "support/service_app.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

using namespace lumivane;
using namespace lumivane::test_support;
using Strings = std::vector<std::string>;
using std::filesystem::path;

namespace {

// Every test starts holding a token and signed in; sign-out is sent through the dispatcher with
// the auth command index, as a page would send it.
class SignedOutReplies : public ::testing::Test {
protected:
    SignedOutReplies()
        : sign_out_command(commands::CommandIndex::create(commands::auth_commands()).release_value())
    {
        app.give_token("tok");
        app.sign_in();
    }

    void sign_out()
    {
        AnswerProbe probe;
        // Sign-out must answer and must not reject; either failure ends the test at once.
        commands::invoke_handler(app.handle(), sign_out_command, { "sign_out", "{}" }, probe.responder());
        ASSERT_TRUE(probe.wait());
        ASSERT_FALSE(probe.rejected()) << probe.error();
    }

    // Starts the command with the service's reply at `reply_path` held, signs out, then
    // lets the reply go and answers what the command answered.
    AnswerProbe sign_out_while_held(std::string_view command, const nlohmann::json& args, std::string_view reply_path,
        ScriptedReply reply, bool answer_a_dialog = false, const path& chosen = {})
    {
        // The gate keeps the server's reply back until opened, so the command stays parked inside
        // its request while sign-out runs.
        Gate gate;
        app.server().handle(std::string(reply_path), gate.holding(std::move(reply)));
        auto probe = app.start(command, args);
        // Commands that ask for a path show a dialog first; answering it with the chosen path lets
        // their request go out.
        if (answer_a_dialog) {
            EXPECT_TRUE(app.shell().wait_for_dialogs(1));
            EXPECT_TRUE(app.shell().answer_held_dialog(chosen));
        }
        // Waiting for the request makes sure sign-out comes after the command has sent it, not
        // before.
        EXPECT_TRUE(gate.wait_for_a_request());
        sign_out();
        // Opening only now delivers the reply to a command whose session has already ended.
        gate.open();
        EXPECT_TRUE(probe.wait());
        return probe;
    }

    // Runs `work` on a thread of its own with the service's reply at `reply_path` held
    // until after a sign-out; returns once the work has ended.
    void sign_out_during(std::string_view reply_path, ScriptedReply reply, const std::function<void()>& work)
    {
        Gate gate;
        app.server().handle(std::string(reply_path), gate.holding(std::move(reply)));
        // The work may block on its own probe, so it runs on another thread while this one signs
        // out; join waits until it has ended.
        std::thread worker(work);
        EXPECT_TRUE(gate.wait_for_a_request());
        sign_out();
        gate.open();
        worker.join();
    }

    // The service's session cookie as the jar would send it, if it holds one.
    bool jar_holds_a_session()
    {
        auto url = Url::parse(app.server().url("/")).release_value();
        auto header = app.state().http_session->cookie_jar->cookie_header(url);
        // No header at all counts as holding no session.
        return header && header->find("lumivane_session") != std::string::npos;
    }

    std::vector<std::string> navigations() { return app.shell().window()->navigations(); }

    ServiceApp app;
    commands::CommandIndex sign_out_command;
};

} // namespace

TEST_F(SignedOutReplies, an_upload_answered_after_sign_out_binds_nothing_and_opens_no_editor)
{
    app.add_library_folder(app.files() / "Docs");
    auto pdf = app.pdf("Docs/a.pdf");
    auto answer = sign_out_while_held("upload_local_file", { { "path", pdf.string() } }, "/en/document/upload",
        ScriptedReply::json(200, R"({"uuid":"u-late"})"));
    // Besides the rejection, the late uuid is bound to no local path, the only navigation is the
    // sign-out's move to the login page, and local_file_for_uuid finds nothing.
    EXPECT_EQ(answer.error(), "Please sign in first.");
    EXPECT_EQ(lookup_local_path(app.state(), "u-late"), std::nullopt);
    EXPECT_EQ(navigations(), Strings { "lumivane://localhost/login.html" });
    EXPECT_EQ(app.call("local_file_for_uuid", { { "uuid", "u-late" } }).value(), nullptr);
}

TEST_F(SignedOutReplies, an_upload_from_the_open_dialog_answered_after_sign_out_binds_nothing)
{
    auto pdf = app.pdf("Picked/b.pdf");
    auto answer = sign_out_while_held("open_pdf_dialog", nlohmann::json::object(), "/en/document/upload",
        ScriptedReply::json(200, R"({"uuid":"u-late"})"), true, pdf);
    EXPECT_EQ(answer.error(), "Please sign in first.");
    EXPECT_EQ(lookup_local_path(app.state(), "u-late"), std::nullopt);
    EXPECT_EQ(navigations(), Strings { "lumivane://localhost/login.html" });
}

TEST_F(SignedOutReplies, a_save_whose_download_ends_after_sign_out_writes_nothing)
{
    struct Case {
        const char* command;
        bool asks_for_a_path;
    };
    // Each case signs in again at the start, because the previous case ended signed out.
    for (const Case c : { Case { "mirror_save_to_disk", false }, Case { "save_as_for_uuid", true } }) {
        SCOPED_TRACE(c.command);
        app.sign_in();
        // The bound file starts with old content, so reading it back unchanged shows the late
        // download was not written.
        auto bound = app.pdf("Docs/report.pdf", "%PDF old");
        remember_upload(app.state(), "u-1", bound);
        auto chosen = app.files() / "Docs" / "copy.pdf";
        auto answer = sign_out_while_held(c.command, { { "uuid", "u-1" } }, "/api/document/u-1/download",
            ScriptedReply::text(200, "%PDF new"), c.asks_for_a_path, chosen);
        EXPECT_EQ(answer.error(), "Please sign in first.");
        EXPECT_EQ(read_file(bound), "%PDF old");
        EXPECT_FALSE(std::filesystem::exists(chosen));
        EXPECT_TRUE(app.shell().window()->scripts().empty()); // no saved toast
    }
}

TEST_F(SignedOutReplies, a_sign_in_answered_after_sign_out_signs_nothing_in)
{
    auto auth = commands::CommandIndex::create(commands::auth_commands()).release_value();
    // The sign-ins begin signed out, as a page would call them; sign_out_during still signs out
    // while each reply is held.
    set_signed_in(app.state(), false);
    // The held reply would be a subscribed success that sets a session cookie, so any trace of it
    // would show in the signed-in flag or the jar.
    const ScriptedReply signed_in = ScriptedReply::json(200, R"({"isSubscribed":true})")
                                        .header("Set-Cookie", "lumivane_session=late; Path=/; Max-Age=3600; HttpOnly");
    struct Case {
        const char* command;
        const char* reply_path;
        nlohmann::json args;
    };
    const Case cases[] = {
        { "login", "/login", { { "email", "a@example.com" }, { "password", "pw" } } },
        { "verify_magic_code", "/login/verify-code", { { "email", "a@example.com" }, { "code", "123456" } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        // A token is given again before each attempt, since the previous case's sign-out came in
        // between.
        app.give_token("tok");
        AnswerProbe probe;
        sign_out_during(c.reply_path, signed_in, [&] {
            commands::invoke_handler(app.handle(), auth, { c.command, c.args.dump() }, probe.responder());
            EXPECT_TRUE(probe.wait());
        });
        // The answer keeps the outcome's shape but carries the signed-out message instead of the
        // late success.
        EXPECT_EQ(probe.value(), (nlohmann::json { { "ok", false }, { "message", "Please sign in first." }, { "isSubscribed", false } }));
        EXPECT_FALSE(is_signed_in(app.state()));
        EXPECT_FALSE(jar_holds_a_session());
        // Only the sign-outs moved the window.
        for (const auto& navigation : navigations())
            EXPECT_EQ(navigation, "lumivane://localhost/login.html");
    }
}

TEST_F(SignedOutReplies, a_start_up_check_answered_after_sign_out_routes_nothing)
{
    // The current session is read before the sign-out, so the check runs for a session that has
    // ended by the time its reply arrives.
    auto session = app.state().session_epoch.current();
    sign_out_during("/en/account", ScriptedReply::json(200, R"({"email":"a@example.com"})").header("Set-Cookie", "lumivane_session=late; Path=/"),
        [&] { check_session_at_startup(app.handle(), session); });
    EXPECT_FALSE(is_signed_in(app.state()));
    EXPECT_FALSE(jar_holds_a_session());
    // Only the sign-out's own navigation.
    EXPECT_EQ(navigations(), Strings { "lumivane://localhost/login.html" });
    // No cookie batches were handed to the window's web view either.
    EXPECT_TRUE(app.shell().window()->cookie_batches().empty());
}

TEST_F(SignedOutReplies, a_hand_off_answered_after_sign_out_opens_the_page_without_its_token)
{
    auto page = app.server().url("/en/pricing");
    sign_out_during("/desktop-app/handoff", ScriptedReply::json(200, R"({"accessToken":"late-token"})"),
        [&] { auth::hand_off_to_browser(app.handle(), page); });
    // The opening may come after the work returns, so it is polled until it appears.
    EXPECT_TRUE(eventually([&] { return !app.shell().opened().empty(); }));
    // Exactly the plain page URL is opened, without the late token attached to it.
    EXPECT_EQ(app.shell().opened(), Strings { page });
}

TEST_F(SignedOutReplies, a_listing_answered_after_sign_out_shows_no_account_documents)
{
    AnswerProbe probe;
    sign_out_during("/en/document/recent", ScriptedReply::json(200, R"({"documents":[{"uuid":"u-late"}]})"), [&] {
        // The probe is assigned on the worker thread and read only after the join.
        probe = app.start("load_library");
        EXPECT_TRUE(probe.wait());
    });
    // The cloud list is empty and carries the sign-in prompt in place of the late documents.
    EXPECT_EQ(probe.value()["cloud"], nlohmann::json::array());
    EXPECT_EQ(probe.value()["cloudError"], "Sign in to see your account files.");
}
