/*
 * Checks invoke_handler, which looks up a call's name in a CommandIndex, checks its JSON arguments
 * against the declared names and types, and runs the command's body either on the calling thread
 * or as a task on the runtime. Each call is answered through the Responder it was given. The
 * Dispatcher fixture builds a fake shell, a task runtime, an app handle over both, and an Answers
 * collector that turns each answer into a "resolved:" or "rejected:" line. Separate tests cover
 * CommandIndex refusing a duplicate name and state_argument handing over the app state.
 */
#include "commands/argument_decoder.h"
#include "commands/invoke_handler.h"
#include "support/fake_shell.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace lumivane;
using namespace lumivane::commands;

namespace {

// Collects the answers of calls, from whichever thread they arrive.
class Answers {
public:
    Responder responder()
    {
        // The responder keeps a pointer to this Answers and may be called from a worker thread,
        // hence the lock and the notify.
        return Responder([this](Answer answer) {
            std::lock_guard guard(m_mutex);
            if (answer.is_error())
                m_texts.push_back("rejected: " + answer.error().message());
            else
                m_texts.push_back("resolved: " + answer.value().dump());
            m_changed.notify_all();
        });
    }

    std::vector<std::string> wait_for(size_t count)
    {
        std::unique_lock lock(m_mutex);
        // Waits at most 10 seconds and returns whatever arrived, so a caller still checks the
        // count.
        m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_texts.size() >= count; });
        return m_texts;
    }

    // Reads without waiting, which suits AtOnce commands, since they answer before invoke_handler
    // returns.
    std::vector<std::string> now()
    {
        std::lock_guard guard(m_mutex);
        return m_texts;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_texts;
};

class Dispatcher : public testing::Test {
protected:
    // Builds the index from a table; a failed create is recorded and its result is unwrapped
    // anyway.
    CommandIndex index(CommandTable table)
    {
        auto created = CommandIndex::create(std::move(table));
        EXPECT_FALSE(created.is_error());
        return created.release_value();
    }

    test_support::FakeShell shell;
    TaskRuntime runtime;
    AppHandle app = test_support::make_app(shell, runtime);
    Answers answers;
};

} // namespace

TEST_F(Dispatcher, an_unknown_name_is_rejected_naming_it)
{
    // Each entry gives a name, how it runs, its declared arguments as name and type, and the body
    // that answers.
    auto commands = index({ { "platform_name", Runs::AtOnce, {}, [](const AppHandle&, Args&, Responder r) { r.resolve("linux"); } } });
    // Names match exactly, so a different case is as unknown as a made-up name.
    invoke_handler(app, commands, { "Platform_Name", "{}" }, answers.responder());
    invoke_handler(app, commands, { "nope", "{}" }, answers.responder());
    EXPECT_EQ(answers.now(), (std::vector<std::string> { "rejected: command \"Platform_Name\" not found",
                                 "rejected: command \"nope\" not found" }));
}

TEST_F(Dispatcher, an_at_once_command_answers_before_the_call_returns_on_the_calling_thread)
{
    std::thread::id ran_on;
    auto commands = index({ { "quick", Runs::AtOnce, { { "path", ArgType::String } },
        [&](const AppHandle&, Args& args, Responder r) {
            ran_on = std::this_thread::get_id();
            r.resolve(args.string("path"));
        } } });
    invoke_handler(app, commands, { "quick", R"({"path":"/a b"})" }, answers.responder());
    EXPECT_EQ(answers.now(), std::vector<std::string> { "resolved: \"/a b\"" });
    EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST_F(Dispatcher, a_bad_argument_is_rejected_and_the_body_does_not_run)
{
    std::atomic<int> runs { 0 };
    Body count = [&](const AppHandle&, Args&, Responder r) {
        ++runs;
        r.resolve(nullptr);
    };
    auto commands = index({ { "quick", Runs::AtOnce, { { "url", ArgType::String } }, count },
        { "slow", Runs::Task, { { "uuid", ArgType::String } }, count } });
    // An empty object lacks the declared url.
    invoke_handler(app, commands, { "quick", "{}" }, answers.responder());
    // uuid is present, but it is a number where a string is declared.
    invoke_handler(app, commands, { "slow", R"({"uuid":7})" }, answers.responder());
    auto texts = answers.wait_for(2);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], "rejected: " + missing_argument_text("quick", "url"));
    EXPECT_EQ(texts[1], "rejected: " + wrong_type_text("slow", "uuid", ArgType::String));
    // Neither body ran, so the checks happen before dispatch.
    EXPECT_EQ(runs, 0);
}

TEST_F(Dispatcher, a_task_command_runs_on_a_worker_and_two_calls_settle_independently)
{
    std::mutex gate_mutex;
    std::condition_variable gate_changed;
    bool open = false;
    std::atomic<bool> on_worker { true };
    auto commands = index({ { "slow", Runs::Task, { { "uuid", ArgType::String } },
        [&](const AppHandle& handle, Args& args, Responder r) {
            // Stays true only if every run of the body found itself on a worker thread.
            on_worker = on_worker && handle.runtime->on_worker_thread();
            if (args.string("uuid") == "first") {
                std::unique_lock lock(gate_mutex);
                gate_changed.wait(lock, [&] { return open; });
            }
            r.resolve(args.string("uuid"));
        } } });

    invoke_handler(app, commands, { "slow", R"({"uuid":"first"})" }, answers.responder());
    invoke_handler(app, commands, { "slow", R"({"uuid":"second"})" }, answers.responder());
    // The first call waits on the gate while the second one answers.
    EXPECT_EQ(answers.wait_for(1), std::vector<std::string> { "resolved: \"second\"" });
    {
        std::lock_guard guard(gate_mutex);
        open = true;
    }
    gate_changed.notify_all();
    // Answers arrive in the order the calls settled, not the order they were made.
    EXPECT_EQ(answers.wait_for(2), (std::vector<std::string> { "resolved: \"second\"", "resolved: \"first\"" }));
    EXPECT_TRUE(on_worker);
}

TEST_F(Dispatcher, a_body_that_drops_its_responder_still_answers_once)
{
    auto commands = index({ { "forgetful", Runs::Task, {}, [](const AppHandle&, Args&, Responder) { } },
        { "twice", Runs::AtOnce, {}, [](const AppHandle&, Args&, Responder r) {
             r.resolve(1);
             // A second resolve on the same responder is not delivered; only "resolved: 1" appears
             // below.
             r.resolve(2);
         } } });
    {
        // The task runs on a runtime of its own, which has run it once it ends: nothing can
        // answer after that.
        TaskRuntime tasks;
        auto handle = app;
        handle.runtime = &tasks;
        invoke_handler(handle, commands, { "twice", "{}" }, answers.responder());
        // The body returns without answering and drops its responder; the rejection below arrives
        // in its place.
        invoke_handler(handle, commands, { "forgetful", "{}" }, answers.responder());
    }
    EXPECT_EQ(answers.now(), (std::vector<std::string> { "resolved: 1", "rejected: The command ended without an answer." }));
}

TEST_F(Dispatcher, answers_keep_their_key_order)
{
    auto commands = index({ { "outcome", Runs::AtOnce, {}, [](const AppHandle&, Args&, Responder r) {
        // ordered_json keeps insertion order, whereas the default nlohmann::json would have sorted
        // the keys.
        nlohmann::ordered_json outcome;
        outcome["ok"] = true;
        outcome["message"] = "";
        outcome["isSubscribed"] = false;
        r.resolve(outcome);
    } } });
    invoke_handler(app, commands, { "outcome", "{}" }, answers.responder());
    EXPECT_EQ(answers.now(), std::vector<std::string> { R"(resolved: {"ok":true,"message":"","isSubscribed":false})" });
}

TEST(CommandIndex, refuses_a_name_registered_twice)
{
    Body nothing = [](const AppHandle&, Args&, Responder r) { r.resolve(nullptr); };
    // The third entry repeats the first name with another Runs value and is still refused.
    auto created = CommandIndex::create({ { "go_home", Runs::AtOnce, {}, nothing }, { "login", Runs::Task, {}, nothing },
        { "go_home", Runs::Task, {}, nothing } });
    ASSERT_TRUE(created.is_error());
    EXPECT_EQ(created.error().message(), "the command \"go_home\" is registered twice");
}

TEST(StateArgument, hands_over_the_state_or_rejects_naming_key_and_command)
{
    test_support::FakeShell shell;
    TaskRuntime runtime;
    auto app = test_support::make_app(shell, runtime);
    auto state = state_argument(app, "load_library");
    ASSERT_FALSE(state.is_error());
    EXPECT_EQ(state.value(), app.state);

    // With no state registered the call is rejected, and the message names the command and the
    // state key.
    app.state = nullptr;
    auto missing = state_argument(app, "load_library");
    ASSERT_TRUE(missing.is_error());
    EXPECT_EQ(missing.error().message(),
        "command \"load_library\": argument \"state\" is missing: the application state is not registered");
}
