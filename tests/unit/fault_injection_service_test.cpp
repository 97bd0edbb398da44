// The service misbehaving under every command that asks it something: a reply cut off in
// the middle of its body, a redirect loop, a JSON body that stops short, a reply that takes
// its time. Each command reports what happened in its own words, the jar keeps every
// cookie it had and the user's files stay as they were.

#include "auth/browser_handoff.h"
#include "auth/cookie_jar_file.h"
#include "auth/key_file_store.h"
#include "commands/all_commands.h"
#include "app/session_routing.h"
#include "commands/auth.h"
#include "commands/invoke_handler.h"
#include "support/answer_probe.h"
#include "support/log_capture.h"
#include "support/request_gate.h"
#include "support/service_app.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>

using namespace lumivane;
using namespace lumivane::test_support;
using std::filesystem::path;
using Strings = std::vector<std::string>;

namespace {

// Stored and saved by the constructor; the checks below compare only the name=value pair, so the
// Path, Max-Age and HttpOnly attributes play no part in them.
constexpr const char* SESSION = "lumivane_session=signed-in; Path=/; Max-Age=3600; HttpOnly";
// The bound file's content: it is rewritten before every request and compared again after each
// rejected write.
const std::string BOUND_CONTENT = "%PDF the user's own";

// A signed-in application with every command, a saved jar and a document bound to a file.
class MisbehavingService : public ::testing::Test {
public: // the request table drives the fixture too
    // The jar is loaded from the data folder before any cookie goes in, so that the save below
    // writes "cookies.json" and its key file where saved_cookies() later reads them.
    MisbehavingService()
        : m_commands(commands::CommandIndex::create(commands::all_commands()).release_value())
    {
        auth::load_cookie_jar(session(), app.data().path(), std::make_shared<auth::KeyFileStore>(app.data() / auth::KEY_FILE_NAME));
        app.give_token("tok");
        session().cookie_jar->store_response_cookies(Url::parse(app.server().origin()).release_value(), { SESSION });
        auth::save_cookie_jar(session());
        app.sign_in();
        // Binding "u-1" to report.pdf is what makes save in place and save as ask for
        // /api/document/u-1/download.
        remember_upload(app.state(), "u-1", app.pdf("Docs/report.pdf", BOUND_CONTENT));
        app.add_library_folder(app.files() / "Docs");
    }

    HttpSession& session() { return *app.state().http_session; }

    // Returns at once without waiting for an answer, so a test can keep one command in flight
    // while it runs others.
    AnswerProbe start(std::string_view command, const nlohmann::json& args = nlohmann::json::object())
    {
        AnswerProbe probe;
        commands::invoke_handler(app.handle(), m_commands, { std::string(command), args.dump() }, probe.responder());
        return probe;
    }

    // The answer as the page sees it: the resolved JSON, or "rejected: " and the text.
    std::string call(std::string_view command, const nlohmann::json& args = nlohmann::json::object())
    {
        // If no answer comes, the failure names the command, and the probe is still read for
        // whatever it holds.
        auto probe = start(command, args);
        EXPECT_TRUE(probe.wait()) << command << " did not answer";
        return probe.rejected() ? "rejected: " + probe.error() : probe.value().dump();
    }

    // Only name=value pairs are kept, e.g. "late=kept", so a cookie's attributes never affect the
    // checks.
    Strings jar_cookies()
    {
        Strings pairs;
        for (const auto& cookie : session().cookie_jar->all())
            pairs.push_back(cookie.name() + "=" + cookie.value());
        return pairs;
    }

    // Cookies as a fresh session reads them back from "cookies.json".
    Strings saved_cookies()
    {
        // A fresh session sees only what reached the disk, not what the live jar holds in memory.
        auto fresh = HttpSession::create().release_value();
        auth::load_cookie_jar(*fresh, app.data().path(), std::make_shared<auth::KeyFileStore>(app.data() / auth::KEY_FILE_NAME));
        Strings pairs;
        for (const auto& cookie : fresh->cookie_jar->all())
            pairs.push_back(cookie.name() + "=" + cookie.value());
        return pairs;
    }

    // Public because the request table's lambdas reach it through the fixture.
    ServiceApp app;

private:
    commands::CommandIndex m_commands;
};

// One request of the program and how to make it: the path the service answers and what
// the program showed of the attempt.
struct Asking {
    // The key into each misbehaviour's Expected map.
    const char* name;
    // Where the misbehaviour is scripted, and where the test later requires that a request
    // arrived.
    const char* path;
    std::function<std::string(MisbehavingService&)> run;
};

// Built anew on each call; every lambda takes the fixture and turns what the program showed into a
// single string.
std::vector<Asking> every_request()
{
    return {
        { "sign-in", "/login",
            [](MisbehavingService& t) {
                // A refused sign-in reports the service's message; for example, "ok": false with a
                // message M becomes "refused: M".
                auto outcome = nlohmann::json::parse(t.call("login", { { "email", "a@b.example" }, { "password", "secret" } }));
                return outcome["ok"] ? std::string("signed in") : "refused: " + outcome["message"].get<std::string>();
            } },
        { "session probe", "/en/account",
            [](MisbehavingService& t) {
                set_signed_in(t.app.state(), false);
                auto earlier = t.app.shell().window()->navigations().size();
                check_session_at_startup(t.app.handle());
                auto navigations = t.app.shell().window()->navigations();
                std::string routed;
                for (size_t i = earlier; i < navigations.size(); ++i)
                    routed += " at " + navigations[i];
                return std::string(is_signed_in(t.app.state()) ? "signed in" : "signed out") + routed;
            } },
        { "recent documents", "/en/document/recent",
            [](MisbehavingService& t) { return nlohmann::json::parse(t.call("load_library"))["cloudError"].dump(); } },
        { "upload", "/en/document/upload",
            [](MisbehavingService& t) { return t.call("upload_local_file", { { "path", (t.app.files() / "Docs" / "report.pdf").string() } }); } },
        { "save in place", "/api/document/u-1/download",
            [](MisbehavingService& t) { return t.call("mirror_save_to_disk", { { "uuid", "u-1" } }); } },
        { "save as", "/api/document/u-1/download",
            [](MisbehavingService& t) {
                // The dialog's answer is scripted first, so save as writes copy.pdf, which the
                // loop deletes before each run.
                t.app.shell().script_dialog_answer(t.app.files() / "Docs" / "copy.pdf");
                return t.call("save_as_for_uuid", { { "uuid", "u-1" } });
            } },
        { "hand-off", "/desktop-app/handoff",
            [](MisbehavingService& t) {
                // The opened list is cleared so that opened[0] belongs to this hand-off, and the
                // first warning, if there is one, is shown beside it.
                LogCapture log("warn");
                t.app.shell().clear_opened();
                auth::hand_off_to_browser(t.app.handle(), t.app.server().url("/pricing"));
                auto opened = t.app.shell().opened();
                return (log.messages().empty() ? "no warning" : log.messages()[0]) + " | opened "
                    + (opened.empty() ? "nothing" : opened[0]);
            } },
    };
}

// What each request shows for one misbehaviour, by the request's name; "..." at the end
// stands for the HTTP client's own rest of the text.
using Expected = std::map<std::string, std::string>;

// A trailing "..." makes this a prefix check: "rejected: transfer closed with ..." accepts any
// report that starts with "rejected: transfer closed with ".
void expect_report(const std::string& report, const std::string& expected)
{
    if (expected.ends_with("..."))
        EXPECT_TRUE(report.starts_with(expected.substr(0, expected.size() - 3))) << report;
    else
        EXPECT_EQ(report, expected);
}

const std::string SIGN_IN_PAGE = "lumivane://localhost/login.html";

// Without a token the browser still gets the page, signed out.
std::string signed_out_hand_off(const std::string& reason)
{
    // The reason is whatever text the failed token request gave, and the pricing page still opens
    // afterwards.
    return "[nav] no handoff token (" + reason + "); opening signed out | opened " + service_server().url("/pricing");
}

} // namespace

TEST_F(MisbehavingService, every_request_reports_a_broken_reply_and_loses_nothing)
{
    // The body has the fields that the various readers look for, and the head sets a cookie;
    // drop_mid_body cuts the body off after the head has been sent.
    auto cut = ScriptedReply::json(200, R"({"uuid":"u-2","documents":[],"accessToken":"abc","isSubscribed":true})")
                   .header("Set-Cookie", "late=kept; Path=/");
    cut.drop_mid_body = true;
    // cookie_it_sets is the pair the misbehaving reply's head should leave in the jar;
    // script_is_a_loop turns on the hop count check.
    struct Misbehaviour {
        const char* situation;
        std::function<void(TestHttpServer&, const std::string&)> script;
        Expected expected;
        bool script_is_a_loop { false };
        const char* cookie_it_sets { nullptr };
    };
    const Misbehaviour misbehaviours[] = {
        { "connection dropped mid-body", [&](TestHttpServer& server, const std::string& at) { server.reply(at, cut); },
            {
                // The head has arrived: what needs only the status goes on, what reads the
                // body reports the client's own text.
                { "sign-in", "signed in" },
                { "session probe", "signed in at lumivane://localhost/welcome.html" },
                { "recent documents", R"("transfer closed with ...)" },
                { "upload", "rejected: transfer closed with ..." },
                { "save in place", "rejected: transfer closed with ..." },
                { "save as", "rejected: transfer closed with ..." },
                { "hand-off", "[nav] no handoff token (transfer closed with ..." },
            },
            false, "late=kept" },
        { "redirected in a loop",
            [](TestHttpServer& server, const std::string& at) {
                // The first reply sends the request into /loop, which redirects to itself and sets
                // a cookie on every hop.
                server.reply(at, ScriptedReply::redirect(302, "/loop"));
                server.reply("/loop", ScriptedReply::redirect(302, "/loop").header("Set-Cookie", "hops=counted; Path=/"));
            },
            {
                { "sign-in", "refused: Network error: Number of redirects hit maximum amount" },
                { "session probe", "signed out at " + SIGN_IN_PAGE },
                { "recent documents", R"("Network error: Number of redirects hit maximum amount")" },
                { "upload", "rejected: Network error: Number of redirects hit maximum amount" },
                { "save in place", "rejected: Network error: Number of redirects hit maximum amount" },
                { "save as", "rejected: Network error: Number of redirects hit maximum amount" },
                { "hand-off", signed_out_hand_off("Network error: Number of redirects hit maximum amount") },
            },
            true },
        { "JSON body that stops short",
            [](TestHttpServer& server, const std::string& at) { server.reply(at, ScriptedReply::json(200, R"({"uuid":"u-2","documents":[)")); },
            {
                // A sign-in and the probe read the body only for what they need: a 200 is a success.
                { "sign-in", "signed in" },
                { "session probe", "signed in at lumivane://localhost/welcome.html" },
                { "recent documents", R"("error decoding response body")" },
                { "upload", "rejected: error decoding response body" },
                // The document's bytes are not JSON: whatever came is the document.
                { "save in place", "null" },
                { "save as", "null" },
                { "hand-off", signed_out_hand_off("error decoding response body") },
            } },
    };
    for (const auto& misbehaviour : misbehaviours) {
        for (const auto& asking : every_request()) {
            SCOPED_TRACE(std::string(misbehaviour.situation) + ": " + asking.name);
            // Each request starts with no scripted replies from the previous pairing.
            app.server().clear();
            // Max-Age=0 drops any copy left by an earlier request, so the check after the run can
            // only pass if this request stored the cookie again.
            if (misbehaviour.cookie_it_sets) {
                // Each request has to store it afresh.
                session().cookie_jar->store_response_cookies(Url::parse(app.server().origin()).release_value(),
                    { std::string(misbehaviour.cookie_it_sets) + "; Path=/; Max-Age=0" });
                auto before = jar_cookies();
                ASSERT_EQ(std::find(before.begin(), before.end(), misbehaviour.cookie_it_sets), before.end());
            }
            misbehaviour.script(app.server(), asking.path);
            // Each request starts from the same files, because an earlier request may have
            // overwritten report.pdf or created copy.pdf.
            write_file(app.files() / "Docs" / "report.pdf", BOUND_CONTENT);
            std::filesystem::remove(app.files() / "Docs" / "copy.pdf");

            // at() throws when a request has no entry, so a table that leaves out a request fails
            // instead of being skipped.
            expect_report(asking.run(*this), misbehaviour.expected.at(asking.name));
            if (misbehaviour.script_is_a_loop) {
                // Five hops followed, the sixth refused; what the hops set is kept as well.
                EXPECT_EQ(app.server().requests_to("/loop").size(), 5u);
                auto jar = jar_cookies();
                EXPECT_NE(std::find(jar.begin(), jar.end(), "hops=counted"), jar.end());
            }

            // A request must have reached the scripted path, so the report comes from the
            // misbehaviour and not from an earlier short-circuit.
            EXPECT_FALSE(app.server().requests_to(asking.path).empty());
            auto kept = jar_cookies();
            // When the misbehaviour sets no cookie, the list holds a nullptr, which the check
            // below skips.
            for (const auto* cookie : { "XSRF-TOKEN=tok", "lumivane_session=signed-in", misbehaviour.cookie_it_sets }) {
                if (cookie) {
                    EXPECT_NE(std::find(kept.begin(), kept.end(), cookie), kept.end()) << cookie;
                }
            }
            // The saved jar must still hold the session, so no save caused by the misbehaviour
            // lost it.
            auto saved = saved_cookies();
            EXPECT_NE(std::find(saved.begin(), saved.end(), "lumivane_session=signed-in"), saved.end());
            // Only rejections are checked here; for example, with the short JSON body save in
            // place answers null and writes whatever bytes came.
            if (misbehaviour.expected.at(asking.name).starts_with("rejected")) {
                EXPECT_EQ(read_file(app.files() / "Docs" / "report.pdf"), BOUND_CONTENT);
                EXPECT_FALSE(std::filesystem::exists(app.files() / "Docs" / "copy.pdf"));
            }
            // The session probe and a failed sign-in can leave the app signed out, and the next
            // request expects it signed in.
            set_signed_in(app.state(), true);
        }
    }
}


TEST_F(MisbehavingService, a_slow_reply_holds_up_no_other_command)
{
    // The reply the held recent-documents request finally gets once the gate opens.
    const std::string listed = R"({"documents":[{"uuid":"c-1","name":"Cloud.pdf","updatedAt":"2026-01-02T03:04:05Z"}]})";
    struct Slow {
        const char* name;
        const char* path;
        ScriptedReply reply;
        std::string command;
        nlohmann::json args;
    };
    const Slow slow_ones[] = {
        { "recent documents", "/en/document/recent", ScriptedReply::json(200, listed), "load_library", nlohmann::json::object() },
        { "upload", "/en/document/upload", ScriptedReply::json(200, R"({"uuid":"u-9"})"), "upload_local_file",
            { { "path", (app.files() / "Docs" / "report.pdf").string() } } },
    };
    for (const auto& slow : slow_ones) {
        SCOPED_TRACE(slow.name);
        app.server().clear();
        // Replies for the commands that must run while the slow request is held; the sign-in
        // renews the session cookie.
        app.server().reply("/api/document/u-1/download", ScriptedReply::text(200, "%PDF fetched meanwhile"));
        app.server().reply("/login", ScriptedReply::json(200, "{}").header("Set-Cookie", "lumivane_session=renewed; Path=/; Max-Age=3600"));
        Gate gate;
        auto reply = slow.reply;
        // A copy is needed because slow_ones is const; the late=1 cookie shows that a held reply's
        // cookies still reach the jar once it is released.
        app.server().handle(slow.path, gate.holding(std::move(reply.header("Set-Cookie", "late=1; Path=/"))));

        auto held = start(slow.command, slow.args);
        // The other commands run only after the slow request has reached the server and is being
        // held there.
        ASSERT_TRUE(gate.wait_for_a_request());

        // Each of these needs the jar, and a sign-in saves it to disk too.
        EXPECT_EQ(call("mirror_save_to_disk", { { "uuid", "u-1" } }), "null");
        EXPECT_EQ(read_file(app.files() / "Docs" / "report.pdf"), "%PDF fetched meanwhile");
        EXPECT_EQ(nlohmann::json::parse(call("login", { { "email", "a@b.example" }, { "password", "secret" } }))["ok"], true);
        // The disk now holds exactly the renewed session: the sign-in's save went through while
        // the request was held, and late=1 has not arrived yet.
        EXPECT_EQ(saved_cookies(), Strings { "lumivane_session=renewed" });
        // The slow command is still waiting, so the commands above did not wait behind it.
        EXPECT_FALSE(held.answered());

        gate.open();
        ASSERT_TRUE(held.wait());
        EXPECT_FALSE(held.rejected()) << held.error();
        auto kept = jar_cookies();
        EXPECT_NE(std::find(kept.begin(), kept.end(), "late=1"), kept.end());
        // mirror_save_to_disk overwrote the bound file, and the next slow case expects the
        // original content.
        write_file(app.files() / "Docs" / "report.pdf", BOUND_CONTENT);
    }
}
