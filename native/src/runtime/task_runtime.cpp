#include "runtime/task_runtime.h"

#include <algorithm>

namespace lumivane {

namespace {
// File reads and writes end on their own; only they run on the blocking threads.
constexpr size_t MAX_BLOCKING_THREADS = 512;
} // namespace

ThreadPool::ThreadPool(std::optional<size_t> max_threads)
    : m_max_threads(max_threads)
{
}

ThreadPool::~ThreadPool()
{
    {
        std::lock_guard guard(m_mutex);
        for (auto& thread : m_threads)
            thread.request_stop();
    }
    m_job_ready.notify_all();
    // jthreads join as the vector is destroyed.
}

void ThreadPool::post(std::function<void()> job)
{
    std::lock_guard guard(m_mutex);
    m_jobs.push_back(std::move(job));
    // Start a thread when no idle one can take the job at once.
    if (m_idle < m_jobs.size() && (!m_max_threads || m_threads.size() < *m_max_threads)) {
        m_threads.emplace_back([this](std::stop_token stop) { work(stop); });
        m_thread_ids.push_back(m_threads.back().get_id());
    }
    m_job_ready.notify_one();
}

bool ThreadPool::is_pool_thread() const
{
    std::lock_guard guard(m_mutex);
    return std::find(m_thread_ids.begin(), m_thread_ids.end(), std::this_thread::get_id()) != m_thread_ids.end();
}

size_t ThreadPool::thread_count() const
{
    std::lock_guard guard(m_mutex);
    return m_threads.size();
}

void ThreadPool::work(std::stop_token stop)
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            ++m_idle;
            bool has_job = m_job_ready.wait(lock, stop, [&] { return !m_jobs.empty(); });
            --m_idle;
            if (!has_job)
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        job();
    }
}

TaskRuntime::TaskRuntime()
    : m_workers(std::nullopt)
    , m_blocking(MAX_BLOCKING_THREADS)
{
}

void TaskRuntime::spawn(std::function<void()> task)
{
    m_workers.post(std::move(task));
}

} // namespace lumivane
