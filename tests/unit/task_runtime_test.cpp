#include "runtime/task_runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <condition_variable>
#include <mutex>

using namespace lumivane;
using namespace std::chrono_literals;

TEST(TaskRuntime, spawned_tasks_run_on_a_worker)
{
    TaskRuntime runtime;
    std::promise<bool> on_worker;
    runtime.spawn([&] { on_worker.set_value(runtime.on_worker_thread() && !runtime.on_blocking_thread()); });
    auto answer = on_worker.get_future();
    ASSERT_EQ(answer.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(answer.get());
    EXPECT_FALSE(runtime.on_worker_thread());
}

TEST(TaskRuntime, blocking_jobs_run_apart_from_the_workers)
{
    TaskRuntime runtime;
    std::promise<void> release;
    auto released = release.get_future().share();
    // Occupy several blocking threads; a spawned task must still run meanwhile.
    std::vector<OneShotReceiver<bool>> blocked;
    for (int i = 0; i < 4; ++i) {
        blocked.push_back(runtime.spawn_blocking([&runtime, released] {
            released.wait();
            return runtime.on_blocking_thread() && !runtime.on_worker_thread();
        }));
    }
    std::promise<void> task_ran;
    runtime.spawn([&] { task_ran.set_value(); });
    EXPECT_EQ(task_ran.get_future().wait_for(10s), std::future_status::ready);
    release.set_value();
    for (auto& receiver : blocked)
        EXPECT_EQ(receiver.wait(), std::optional<bool>(true));
}

namespace {

void run_tasks_that_wait_for_each_other(const int tasks)
{
    // Every task waits for all others, so they all finish only if they run at once. The
    // wait has one deadline for all of them: a pool that stops growing fails the test once
    // it passes, and every task still waiting then, or started later, ends at once, so that
    // the runtime can end too.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    std::mutex mutex;
    std::condition_variable changed;
    int started = 0;
    int met = 0;
    int gave_up = 0;
    {
        TaskRuntime runtime;
        for (int i = 0; i < tasks; ++i) {
            runtime.spawn([&] {
                std::unique_lock lock(mutex);
                ++started;
                changed.notify_all();
                bool all_running = changed.wait_until(lock, deadline, [&] { return started == tasks; });
                ++(all_running ? met : gave_up);
                changed.notify_all();
            });
        }
        std::unique_lock lock(mutex);
        changed.wait_until(lock, deadline + 30s, [&] { return met + gave_up == tasks; });
        EXPECT_EQ(started, tasks);
        EXPECT_EQ(met, tasks) << gave_up << " tasks gave up waiting for the others";
    }
    EXPECT_EQ(met + gave_up, tasks);
}

} // namespace

// Tasks that wait (on the network, with no time limit) hold their workers: however many
// wait, one more still gets a thread. 300 is more than any fixed pool the runtime had.
TEST(TaskRuntime, workers_grow_when_every_one_is_busy)
{
    for (const int tasks : { 24, 300 }) {
        SCOPED_TRACE(tasks);
        run_tasks_that_wait_for_each_other(tasks);
    }
}

TEST(TaskRuntime, an_ending_runtime_runs_the_tasks_spawned_before_it_ends)
{
    constexpr int TASKS = 8;
    std::atomic<int> ran { 0 };
    {
        TaskRuntime runtime;
        std::promise<void> release;
        auto released = release.get_future().share();
        // One task is still running as the runtime ends; the others may not have started.
        runtime.spawn([&, released] { released.wait(); ++ran; });
        for (int i = 1; i < TASKS; ++i)
            runtime.spawn([&] { ++ran; });
        release.set_value();
    }
    EXPECT_EQ(ran.load(), TASKS);
}

TEST(OneShot, a_dropped_sender_reads_as_closed)
{
    auto [sender, receiver] = make_one_shot<int>();
    {
        auto dropped = std::move(sender);
    }
    EXPECT_EQ(receiver.wait(), std::nullopt);

    auto [sender2, receiver2] = make_one_shot<int>();
    std::optional<std::optional<int>> seen;
    receiver2.then([&](std::optional<int> value) { seen = value; });
    EXPECT_FALSE(seen.has_value());
    {
        auto dropped = std::move(sender2);
    }
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(*seen, std::nullopt);
}

TEST(OneShot, continuation_runs_on_the_sending_thread_without_a_waiter)
{
    TaskRuntime runtime;
    auto [sender, receiver] = make_one_shot<std::string>();
    std::promise<std::pair<std::string, bool>> done;
    receiver.then([&](std::optional<std::string> value) {
        done.set_value({ value.value_or("closed"), runtime.on_blocking_thread() });
    });
    auto shared_sender = std::make_shared<OneShotSender<std::string>>(std::move(sender));
    auto unused = runtime.spawn_blocking([shared_sender] {
        shared_sender->send("picked");
        return 0;
    });
    auto future = done.get_future();
    ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
    auto [value, on_blocking] = future.get();
    EXPECT_EQ(value, "picked");
    EXPECT_TRUE(on_blocking);

    // A value sent before the continuation is registered is delivered at once.
    auto [early_sender, early_receiver] = make_one_shot<int>();
    early_sender.send(7);
    std::optional<int> early;
    early_receiver.then([&](std::optional<int> v) { early = v; });
    EXPECT_EQ(early, 7);
}
