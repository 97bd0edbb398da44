#pragma once

// Catches the one answer of a command body: hand the body probe.responder(), then wait()
// for the answer (task commands answer from a worker thread) and read it.

#include "commands/command.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace lumivane::test_support {

class AnswerProbe {
public:
    AnswerProbe();

    commands::Responder responder();

    // True once an answer arrived; false on time-out.
    bool wait(std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    bool answered() const;
    int answer_count() const;

    bool rejected() const;
    // The rejection text, or "" when the call resolved.
    std::string error() const;
    // The resolved value, or null when the call was rejected.
    nlohmann::json value() const;

private:
    struct State {
        mutable std::mutex mutex;
        mutable std::condition_variable answered_signal;
        int count { 0 };
        std::optional<nlohmann::json> value;
        std::optional<std::string> error;
    };
    std::shared_ptr<State> m_state;
};

} // namespace lumivane::test_support
