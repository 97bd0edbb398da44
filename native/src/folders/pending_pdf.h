#pragma once

// The PDF waiting to be opened once the session is signed in.

#include "lib/app_handle.h"

namespace lumivane::folders {

// Runs after a successful sign-in or start-up check, on a worker thread: opens the pending
// PDF in the editor, or shows the home page. Its failures stay inside it.
void open_pending_after_sign_in(const AppHandle& app);

} // namespace lumivane::folders
