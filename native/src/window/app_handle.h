#pragma once

// The application handle that commands, tasks and callbacks carry: the state, the window
// system and the task runtime. All three outlive every task.

#include "window/shell.h"
#include "runtime/task_runtime.h"
#include "state/app_state.h"

#include <memory>

namespace lumivane {

struct AppHandle {
    std::shared_ptr<AppState> state;
    Shell* shell { nullptr };
    TaskRuntime* runtime { nullptr };
};

} // namespace lumivane
