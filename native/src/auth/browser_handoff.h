#pragma once

// Service pages that the main window does not show open in the user's browser instead.
// A signed-in session asks the service for a one-time token first and adds it to the URL,
// so the browser arrives signed in. The token is a secret of the session: it goes into
// the URL handed to the browser and nowhere else, no log line included.

#include "core/result.h"
#include "window/app_handle.h"
#include "state/http_session.h"

#include <string>

namespace lumivane::auth {

// The hand-off token, or the reason there is none (only ever written to a log line).
Result<std::string> fetch_handoff_token(HttpSession& session);

// Opens the URL in the default browser, with the token when signed in. Runs as a task of
// its own, started by the navigation policy, which has already refused the navigation. A
// token that arrives after a sign-out is dropped: the page then opens as it was asked for.
void hand_off_to_browser(const AppHandle& app, const std::string& url);

} // namespace lumivane::auth
