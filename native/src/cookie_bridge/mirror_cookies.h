#pragma once

// Copies the session's cookie jar into the main window's web view, so that the editor,
// which talks to the service from inside the web view, opens signed in. The jar is
// converted here, on the caller's worker thread; the window's cookie store is written on
// the UI thread. Cookies are only added or updated there, never removed.

#include "http/cookie.h"
#include "http/cookie_store.h"
#include "window/shell.h"

namespace lumivane::cookie_bridge {

// One cookie as the web view takes it, without its domain (the batch's shared domain
// replaces the cookie's own). Expiry only from an Expires attribute: a cookie with only a
// Max-Age becomes a session cookie there. No Path attribute gives "/".
WebViewCookie to_webview_cookie(const http::Cookie& cookie);

// Every cookie of the jar (expired and session cookies too), for the domain that the
// service and the editor share. Returns once the batch is queued; does not wait for it.
void mirror_cookies_to_webview(MainWindow& window, http::CookieStore& jar);

} // namespace lumivane::cookie_bridge
