// The service requests whose reply bodies are dropped unread end once the head is in: a
// server that sends the head and then holds the body back (for seconds, or for good) is
// still holding it when the request returns with the outcome its head gives.

#include "auth/account_requests.h"
#include "auth/browser_handoff.h"
#include "auth/service_requests.h"
#include "auth/sign_in.h"
#include "support/session_app.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

using namespace lumivane;
using namespace lumivane::auth;
using test_support::ScriptedReply;
using test_support::SessionApp;

namespace {

// Cookie line given to the jar for rows marked with_token; the one row without it gets its token
// from a Set-Cookie on the held reply instead.
constexpr const char* TOKEN_COOKIE = "XSRF-TOKEN=tok; Path=/";

// One row of the held-body table: the scripted path and status, and a lambda that makes the
// request and turns its result into text, so every row's outcome compares as a plain string.
struct HeldReply {
    const char* situation;
    const char* path;
    int status;
    bool with_token; // the jar holds a token before the request
    std::function<std::string(HttpSession&)> request; // the request's outcome, as text
    std::string outcome;
};

// Each text_of overload maps one result kind to the text the outcome column holds: the error
// message on failure, or a fixed word or the token on success.
std::string text_of(const Result<void>& result)
{
    return result.is_error() ? result.error().message() : "sent";
}

std::string text_of(const Result<std::string>& result)
{
    return result.is_error() ? result.error().message() : "token " + result.value();
}

std::string text_of(const AuthOutcome& outcome)
{
    // A failed sign-in with no message yields the empty string, which no row expects.
    return outcome.ok ? "signed in" : outcome.message.value_or("");
}

// The priming row expects "primed" because check_held adds a Set-Cookie with that token value when
// with_token is false; value_or turns a missing token into text no row expects.
const HeldReply HELD_REPLIES[] = {
    { "priming", "/en", 200, false, [](HttpSession& s) { return ensure_xsrf_token(s).value_or("no token"); }, "primed" },
    { "account check answered 200", "/en/account", 200, true, [](HttpSession& s) { return probe_account(s) ? "signed in" : "signed out"; }, "signed in" },
    { "account check answered 401", "/en/account", 401, true, [](HttpSession& s) { return probe_account(s) ? "signed in" : "signed out"; }, "signed out" },
    { "password sign-in answered 500", "/login", 500, true, [](HttpSession& s) { return text_of(sign_in_with_password(s, "e", "p")); }, "Sign-in failed (HTTP 500)." },
    { "code sign-in answered 419", "/login/verify-code", 419, true, [](HttpSession& s) { return text_of(sign_in_with_code(s, "e", "1")); }, "Session expired. Please try again." },
    { "send-code answered 419", "/login/send-code", 419, true, [](HttpSession& s) { return text_of(request_sign_in_code(s, "e")); }, "Session expired. Please try again." },
    { "send-code answered 200", "/login/send-code", 200, true, [](HttpSession& s) { return text_of(request_sign_in_code(s, "e")); }, "sent" },
    { "hand-off answered 401", "/desktop-app/handoff", 401, true, [](HttpSession& s) { return text_of(fetch_handoff_token(s)); }, "Handoff refused: HTTP 401" },
    { "logout", "/logout", 200, true, [](HttpSession& s) { post_logout(s); return std::string("done"); }, "done" },
};

// A request that waits for a body that never comes would wait for good: past this bound the
// test program fails and ends, as nothing can take the request back.
constexpr std::chrono::seconds REQUEST_BOUND { 20 };

// Runs the request on a detached thread and waits at most REQUEST_BOUND for its answer. The Slot
// is held by shared_ptr so it outlives this call if the thread is still blocked. On timeout the
// whole process ends with _Exit, since a thread stuck in a request cannot be joined or stopped.
template<typename Answer>
Answer within_bound(const char* situation, std::function<Answer()> request)
{
    struct Slot {
        std::mutex mutex;
        std::condition_variable answered;
        std::optional<Answer> answer;
    };
    auto slot = std::make_shared<Slot>();
    std::thread([slot, request = std::move(request)] {
        auto answer = request();
        std::lock_guard guard(slot->mutex);
        slot->answer.emplace(std::move(answer));
        slot->answered.notify_all();
    }).detach();
    std::unique_lock lock(slot->mutex);
    // The predicate covers spurious wakeups and an answer that was stored before the wait began.
    if (!slot->answered.wait_for(lock, REQUEST_BOUND, [&] { return slot->answer.has_value(); })) {
        ADD_FAILURE() << situation << ": the request did not end within " << REQUEST_BOUND.count()
                      << " s; it waits for the body";
        // _Exit skips the usual flush at exit, so output is flushed here to keep the recorded
        // failure.
        std::fflush(nullptr);
        std::_Exit(1);
    }
    return std::move(*slot->answer);
}

// For each row: a fresh fixture, the reply's body held for the given time, then two checks. The
// outcome must match, and the server must still be holding the body on that connection after the
// request has returned, which shows the request did not wait for it.
void check_held(std::chrono::milliseconds hold)
{
    for (const auto& c : HELD_REPLIES) {
        SCOPED_TRACE(c.situation);
        SessionApp fixture;
        if (c.with_token)
            fixture.give_cookie(TOKEN_COOKIE);
        // Every row gets the same JSON body; the rows differ only by path and status, since none
        // of these requests reads the body.
        auto reply = ScriptedReply::json(c.status, R"({"isSubscribed":true})");
        if (!c.with_token)
            reply.header("Set-Cookie", "XSRF-TOKEN=primed; Path=/");
        reply.hold_body = hold;
        fixture.server().reply(c.path, std::move(reply));

        auto& session = fixture.session();
        EXPECT_EQ(within_bound<std::string>(c.situation, [&] { return c.request(session); }), c.outcome);
        auto seen = fixture.server().requests_to(c.path);
        // Exactly one request reached the path, so nothing was retried.
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_TRUE(fixture.server().holds_body_on(seen[0].connection)) << "the request waited for the body";
    }
}

} // namespace

TEST(UnreadReplyBodies, a_body_held_back_for_seconds_is_not_waited_for)
{
    // This hold is shorter than REQUEST_BOUND, so a request that waited would still end in time;
    // the holds_body_on check is what tells the two apart.
    check_held(std::chrono::seconds(5));
}

TEST(UnreadReplyBodies, a_body_that_never_comes_is_not_waited_for)
{
    // With a body that never arrives, a request that waited would run into REQUEST_BOUND and end
    // the program.
    check_held(ScriptedReply::HOLD_FOREVER);
}

TEST(UnreadReplyBodies, a_redirect_hop_whose_body_never_comes_leads_on_to_the_final_reply)
{
    SessionApp fixture;
    auto hop = ScriptedReply::redirect(302, "/en/account/final");
    // The hop is given a body so there is something to hold back.
    hop.body = "moved";
    hop.hold_body = ScriptedReply::HOLD_FOREVER;
    fixture.server().reply("/en/account", std::move(hop));
    fixture.server().reply("/en/account/final", ScriptedReply::json(200, "{}"));

    auto& session = fixture.session();
    // The final path answers 200, so true here means the hop was followed without its body being
    // read.
    EXPECT_TRUE(within_bound<bool>("the redirect hop", [&] { return probe_account(session); }));
    EXPECT_TRUE(fixture.server().holds_body_on(fixture.server().requests_to("/en/account").at(0).connection));
}

// Counterpart to the held cases: the body of this reply is read, so the short hold is waited out
// and the server holds nothing afterwards.
TEST(UnreadReplyBodies, a_body_that_is_read_is_still_waited_for)
{
    // A 200 to a password sign-in is read for "isSubscribed": a body that arrives after a
    // pause is awaited and read whole.
    SessionApp fixture;
    fixture.give_cookie(TOKEN_COOKIE);
    auto reply = ScriptedReply::json(200, R"({"isSubscribed":true})");
    reply.hold_body = std::chrono::milliseconds(200);
    fixture.server().reply("/login", std::move(reply));

    auto outcome = sign_in_with_password(fixture.session(), "e", "p");
    EXPECT_TRUE(outcome.ok);
    EXPECT_TRUE(outcome.is_subscribed);
    // False because the client read this body to its end.
    EXPECT_FALSE(fixture.server().holds_body_on(fixture.server().requests_to("/login").at(0).connection));
}
