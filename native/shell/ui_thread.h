#pragma once

#include <functional>

namespace lumivane::shell {

// Queues work for the UI thread's main loop, after what is already queued, from any
// thread. Work that never runs (the loop ended) is released all the same.
void post_to_ui_thread(std::function<void()> work);

} // namespace lumivane::shell
