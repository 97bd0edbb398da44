#pragma once

// The waits a user can meet the end of: how long a later launch waits for a busy running
// instance before it says so and before it gives up, and how long the Secret Service has to
// answer each question before the run keeps the key in a file instead. They are the users'
// figures unless LUMIVANE_TEST_BOUND_SCALE shortens them all at once (a test setting: a
// fraction above 0 and at most 1), so that a test can wait a bound out in seconds.

#include <chrono>
#include <optional>
#include <string_view>

namespace lumivane::config {

struct WallClockBounds {
    // A later launch says on standard error that it is waiting.
    std::chrono::milliseconds instance_notice { 3000 };
    // A later launch gives up on a running instance that does not answer.
    std::chrono::milliseconds instance_give_up { 60000 };
    // A question to the Secret Service that is not answered by then is given up on.
    std::chrono::milliseconds secret_service_answer { 5000 };
};

// The users' bounds times `scale`, when it is a number above 0 and at most 1; otherwise
// (nothing, not a number, out of range) the users' bounds.
WallClockBounds scaled_bounds(std::optional<std::string_view> scale);

// scaled_bounds of LUMIVANE_TEST_BOUND_SCALE; a value that is not taken is logged.
WallClockBounds wall_clock_bounds();

} // namespace lumivane::config
