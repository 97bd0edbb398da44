#pragma once

// A value that is only reachable while its mutex is held. with() runs one short step
// under the lock; nothing may wait on the network, a dialog or a task inside it.

#include <mutex>
#include <utility>

namespace lumivane {

template<typename T>
class Locked {
public:
    Locked() = default;
    explicit Locked(T value)
        : m_value(std::move(value))
    {
    }

    template<typename F>
    decltype(auto) with(F&& step)
    {
        std::lock_guard guard(m_mutex);
        return std::forward<F>(step)(m_value);
    }

    template<typename F>
    decltype(auto) with(F&& step) const
    {
        std::lock_guard guard(m_mutex);
        return std::forward<F>(step)(m_value);
    }

    T copy() const
    {
        std::lock_guard guard(m_mutex);
        return m_value;
    }

    void set(T value)
    {
        std::lock_guard guard(m_mutex);
        m_value = std::move(value);
    }

private:
    mutable std::mutex m_mutex;
    T m_value {};
};

} // namespace lumivane
