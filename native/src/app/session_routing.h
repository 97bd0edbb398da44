#pragma once

// Where the main window goes once the session is known: after a successful sign-in, and
// after the start-up session check. Each is done for the sign-in session that was current
// when its request was sent: once a sign-out has ended that session, nothing is done.

#include "state/app_state.h"
#include "window/app_handle.h"

namespace lumivane {

// After a successful sign-in, in this order: the signed-in flag, the cookies queued for
// the web view, then the pending PDF in the editor or the home page. Without a main
// window only the flag is set and a pending PDF stays pending. Answers false, having done
// nothing, when session `session` has ended.
bool finish_sign_in(const AppHandle& app, AppState& state, SessionEpoch::Number session);

// Asks the service whether the restored jar still carries a session, records the answer
// and routes the main window: as after a sign-in when signed in, else the sign-in page.
// Started once, by setup, after the main window exists; `session` is the one current when
// the start-up began (the current one when not given).
void check_session_at_startup(const AppHandle& app, SessionEpoch::Number session);
void check_session_at_startup(const AppHandle& app);

} // namespace lumivane
