#pragma once

// Which sign-in session a task works for. Work that a reply or a task brings back after a
// while (binding an upload, opening the editor, writing a saved file) runs only while the
// session it was started in is still the current one: sign-out ends the session and waits
// for such work that is already running, so that nothing of the old session happens after it.

#include <cstdint>
#include <functional>
#include <shared_mutex>

namespace lumivane {

class SessionEpoch {
public:
    using Number = std::uint64_t;

    // The current session's number: take it before the sign-in check that starts the work.
    Number current() const;

    // Runs `step` and answers true while session `number` is current; answers false without
    // running it once that session has ended. A sign-out waits for a step that runs.
    bool run_if_current(Number number, const std::function<void()>& step);

    // Ends the current session: waits for running steps, then runs `step` (the sign-out's
    // own clearing) before any step of the next session can run.
    void end(const std::function<void()>& step);

private:
    mutable std::shared_mutex m_mutex;
    Number m_number { 0 };
};

} // namespace lumivane
