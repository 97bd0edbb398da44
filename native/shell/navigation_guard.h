#pragma once

// The window's side of the navigation guard. The engine's content process stops every
// top-level navigation that the policy refuses before its request leaves (see
// native/web_extension/); here the module is installed on the web context with the
// policy's origins, the content process is told of every navigation the engine asks the
// window about before it goes (so that one to the address the page already shows is
// followed too), and the window hears of each judged navigation and hands it to the
// navigation hook, which logs it and starts a browser hand-off. The window also has the
// last word on every document before it is committed: a response for a refused address is
// dropped, however the engine came by it.

#include "window/shell.h"
#include "core/result.h"

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace lumivane::shell {

// Before the context starts its first content process. Fails when the module is not
// found: the window would then show pages that nothing judged.
Result<void> install_navigation_guard(WebKitWebContext* context, const NavigationOrigins& origins);

// Calls `hook` on the UI thread with the URL of every navigation the guard judged, and of a
// refused document that reached the window without a request the guard could judge.
void listen_for_judged_navigations(WebKitWebView* view, std::function<bool(const std::string&)> hook);

} // namespace lumivane::shell
