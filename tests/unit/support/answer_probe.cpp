/*
 * Shares one State between the probe and every responder it hands out, so an answer arriving on a
 * worker thread still reaches the probe. The responder records under the mutex and then wakes
 * wait(); every reader takes the same mutex.
 */
#include "support/answer_probe.h"

namespace lumivane::test_support {

AnswerProbe::AnswerProbe()
    : m_state(std::make_shared<State>())
{
}

commands::Responder AnswerProbe::responder()
{
    return commands::Responder([state = m_state](commands::Answer answer) {
        {
            std::lock_guard guard(state->mutex);
            ++state->count;
            if (answer.is_error())
                state->error = answer.error().message();
            else
                state->value = answer.release_value();
        }
        // Notified after the guard is released, so a woken waiter can take the mutex at once.
        // wait() tests count, so a notify that comes before the wait starts is not lost.
        state->answered_signal.notify_all();
    });
}

bool AnswerProbe::wait(std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_state->mutex);
    return m_state->answered_signal.wait_for(lock, timeout, [&] { return m_state->count > 0; });
}

bool AnswerProbe::answered() const
{
    return answer_count() > 0;
}

int AnswerProbe::answer_count() const
{
    std::lock_guard guard(m_state->mutex);
    return m_state->count;
}

bool AnswerProbe::rejected() const
{
    std::lock_guard guard(m_state->mutex);
    return m_state->error.has_value();
}

std::string AnswerProbe::error() const
{
    std::lock_guard guard(m_state->mutex);
    return m_state->error.value_or("");
}

nlohmann::json AnswerProbe::value() const
{
    std::lock_guard guard(m_state->mutex);
    return m_state->value.value_or(nullptr);
}

} // namespace lumivane::test_support
