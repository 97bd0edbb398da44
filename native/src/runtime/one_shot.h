#pragma once

// A channel that carries at most one value. The receiver either waits for it or registers
// a continuation; a sender dropped without sending closes the channel, which the receiver
// sees as an empty answer. Continuations let a task wait for a dialog without holding a
// worker thread: nothing blocks, the answer schedules the rest of the work.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace lumivane {

namespace detail {

template<typename T>
struct OneShotState {
    std::mutex mutex;
    std::condition_variable settled_signal;
    bool settled { false };
    std::optional<T> value;
    std::function<void(std::optional<T>)> continuation;

    void settle(std::optional<T> answer)
    {
        std::function<void(std::optional<T>)> to_run;
        {
            std::lock_guard guard(mutex);
            if (settled)
                return;
            settled = true;
            if (continuation)
                to_run = std::move(continuation);
            else
                value = std::move(answer);
        }
        settled_signal.notify_all();
        if (to_run)
            to_run(std::move(answer));
    }
};

} // namespace detail

template<typename T>
class OneShotSender {
public:
    explicit OneShotSender(std::shared_ptr<detail::OneShotState<T>> state)
        : m_state(std::move(state))
    {
    }
    OneShotSender(OneShotSender&&) noexcept = default;
    OneShotSender& operator=(OneShotSender&& other) noexcept
    {
        close();
        m_state = std::move(other.m_state);
        return *this;
    }
    OneShotSender(const OneShotSender&) = delete;
    OneShotSender& operator=(const OneShotSender&) = delete;
    ~OneShotSender() { close(); }

    void send(T value)
    {
        if (auto state = std::exchange(m_state, nullptr))
            state->settle(std::move(value));
    }

private:
    void close()
    {
        if (auto state = std::exchange(m_state, nullptr))
            state->settle(std::nullopt);
    }

    std::shared_ptr<detail::OneShotState<T>> m_state;
};

template<typename T>
class OneShotReceiver {
public:
    explicit OneShotReceiver(std::shared_ptr<detail::OneShotState<T>> state)
        : m_state(std::move(state))
    {
    }
    OneShotReceiver(OneShotReceiver&&) noexcept = default;
    OneShotReceiver& operator=(OneShotReceiver&&) noexcept = default;
    OneShotReceiver(const OneShotReceiver&) = delete;
    OneShotReceiver& operator=(const OneShotReceiver&) = delete;

    // Blocks until the value arrives; empty when the sender was dropped unsent.
    std::optional<T> wait()
    {
        std::unique_lock lock(m_state->mutex);
        m_state->settled_signal.wait(lock, [&] { return m_state->settled; });
        return std::move(m_state->value);
    }

    // Runs the continuation with the answer (empty: closed), on the thread that settles the
    // channel, or at once when it is already settled.
    void then(std::function<void(std::optional<T>)> continuation)
    {
        std::optional<T> ready;
        {
            std::lock_guard guard(m_state->mutex);
            if (!m_state->settled) {
                m_state->continuation = std::move(continuation);
                return;
            }
            ready = std::move(m_state->value);
        }
        continuation(std::move(ready));
    }

private:
    std::shared_ptr<detail::OneShotState<T>> m_state;
};

template<typename T>
std::pair<OneShotSender<T>, OneShotReceiver<T>> make_one_shot()
{
    auto state = std::make_shared<detail::OneShotState<T>>();
    return { OneShotSender<T>(state), OneShotReceiver<T>(state) };
}

} // namespace lumivane
