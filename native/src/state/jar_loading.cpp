/*
 * Keeps one loading flag under a mutex; finish clears it, then wakes every thread blocked in
 * wait_until_loaded.
 */
#include "state/jar_loading.h"

namespace lumivane {

void JarLoading::begin()
{
    std::lock_guard guard(m_mutex);
    m_loading = true;
}

void JarLoading::finish()
{
    {
        std::lock_guard guard(m_mutex);
        m_loading = false;
    }
    m_loaded.notify_all();
}

void JarLoading::wait_until_loaded() const
{
    std::unique_lock lock(m_mutex);
    m_loaded.wait(lock, [&] { return !m_loading; });
}

} // namespace lumivane
