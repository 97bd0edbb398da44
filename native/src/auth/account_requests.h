#pragma once

// The two requests of the session's start and end that need no credentials: the account
// check at start-up and the sign-out notice.

#include "state/http_session.h"

namespace lumivane::auth {

// Whether the saved session is still signed in: the account page answers exactly 200
// after redirects. Any other status and every transport failure mean signed out.
bool probe_account(HttpSession& session);

// Tells the service the session ends, with the jar's current token (never primed; an
// empty one when there is none). Whatever comes back, or fails, is dropped.
void post_logout(HttpSession& session);

} // namespace lumivane::auth
