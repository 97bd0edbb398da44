#pragma once

// Waits for a one-shot answer without holding a thread: the rest of the work is registered
// as a continuation and, once the answer arrives (on whatever thread sends it: the UI
// thread, a dialog's thread, a blocking thread), spawned as a task on the runtime's workers.

#include "runtime/one_shot.h"
#include "runtime/task_runtime.h"

#include <memory>
#include <optional>
#include <utility>

namespace lumivane {

// `step` receives the answer, or nothing when the channel closed unsent. It may be
// move-only; it runs exactly once, on a worker thread.
template<typename T, typename Step>
void continue_on_runtime(TaskRuntime& runtime, OneShotReceiver<T> receiver, Step step)
{
    auto shared_step = std::make_shared<Step>(std::move(step));
    receiver.then([runtime = &runtime, shared_step](std::optional<T> answer) {
        auto shared_answer = std::make_shared<std::optional<T>>(std::move(answer));
        runtime->spawn([shared_step, shared_answer] { (*shared_step)(std::move(*shared_answer)); });
    });
}

} // namespace lumivane
