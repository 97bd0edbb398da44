#pragma once

// Where the main window goes once the session is known: after a successful sign-in, and
// after the start-up session check.

#include "state/app_state.h"
#include "window/app_handle.h"

namespace lumivane {

// After a successful sign-in, in this order: the signed-in flag, the cookies queued for
// the web view, then the pending PDF in the editor or the home page. Without a main
// window only the flag is set and a pending PDF stays pending.
void finish_sign_in(const AppHandle& app, AppState& state);

// Asks the service whether the restored jar still carries a session, records the answer
// and routes the main window: as after a sign-in when signed in, else the sign-in page.
// Started once, by setup, after the main window exists.
void check_session_at_startup(const AppHandle& app);

} // namespace lumivane
