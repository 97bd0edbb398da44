#pragma once

// The application's task runtime: a pool of worker threads for spawned tasks (commands,
// follow-ups) and a separate pool for blocking work (file reads and writes). Both pools
// grow when every thread is busy. A task waits on the network on its worker, as long as
// the connection stays open (requests have no time limit), so the workers have no cap:
// however many requests wait, the next task gets a thread of its own. A thread that waits
// is parked in the kernel and costs only its stack. Neither pool is used to wait for a
// dialog: see OneShotReceiver::then. The UI thread is never one of them.

#include "runtime/one_shot.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <vector>

namespace lumivane {

class ThreadPool {
public:
    // Without `max_threads` the pool grows as far as the jobs waiting for a thread need.
    explicit ThreadPool(std::optional<size_t> max_threads);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    void post(std::function<void()> job);
    bool is_pool_thread() const;
    size_t thread_count() const;

private:
    void work(std::stop_token stop);

    std::optional<size_t> m_max_threads;
    mutable std::mutex m_mutex;
    std::condition_variable_any m_job_ready;
    std::deque<std::function<void()>> m_jobs;
    size_t m_idle { 0 };
    std::vector<std::thread::id> m_thread_ids;
    std::vector<std::jthread> m_threads;
};

class TaskRuntime {
public:
    TaskRuntime();

    // Runs the task on a worker thread; nobody waits for it.
    void spawn(std::function<void()> task);

    // Runs the job on a blocking thread and hands its result through a one-shot channel.
    template<typename F>
    auto spawn_blocking(F job) -> OneShotReceiver<std::invoke_result_t<F>>
    {
        using R = std::invoke_result_t<F>;
        auto [sender, receiver] = make_one_shot<R>();
        auto shared_sender = std::make_shared<OneShotSender<R>>(std::move(sender));
        m_blocking.post([shared_sender, job = std::move(job)]() mutable { shared_sender->send(job()); });
        return std::move(receiver);
    }

    bool on_worker_thread() const { return m_workers.is_pool_thread(); }
    bool on_blocking_thread() const { return m_blocking.is_pool_thread(); }

private:
    ThreadPool m_workers;
    ThreadPool m_blocking;
};

} // namespace lumivane
