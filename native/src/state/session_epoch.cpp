/*
 * Steps run under a shared lock, so several can run at once. end takes the lock exclusively, waits
 * for them, and then bumps the number.
 */
#include "state/session_epoch.h"

#include <mutex>

namespace lumivane {

SessionEpoch::Number SessionEpoch::current() const
{
    std::shared_lock lock(m_mutex);
    return m_number;
}

bool SessionEpoch::run_if_current(Number number, const std::function<void()>& step)
{
    std::shared_lock lock(m_mutex);
    if (number != m_number)
        return false;
    step();
    return true;
}

void SessionEpoch::end(const std::function<void()>& step)
{
    std::unique_lock lock(m_mutex);
    ++m_number;
    step();
}

} // namespace lumivane
