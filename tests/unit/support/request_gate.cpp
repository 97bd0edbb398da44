/*
 * Parks each server handler call on a condition variable until open() is called, counting waiting
 * requests so a test can learn that one arrived.
 */
#include "support/request_gate.h"

#include <chrono>

namespace lumivane::test_support {

TestHttpServer::Handler Gate::holding(ScriptedReply reply)
{
    return [this, reply](const RecordedRequest&) {
        std::unique_lock lock(m_mutex);
        ++m_waiting;
        m_changed.notify_all();
        // Once the gate is open, later requests pass at once.
        m_changed.wait(lock, [&] { return m_open; });
        return reply;
    };
}

bool Gate::wait_for_a_request()
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_waiting > 0; });
}

void Gate::open()
{
    std::lock_guard lock(m_mutex);
    m_open = true;
    m_changed.notify_all();
}

} // namespace lumivane::test_support
