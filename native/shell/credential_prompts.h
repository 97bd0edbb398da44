#pragma once

// HTTP authentication challenges in the main window. The engine's own answer is a box over
// the whole window with the challenger's realm text, and what the user types there goes to
// the challenger: only the editor's and the service's own challenges may ask that.

#include "window/shell.h"

#include <webkit2/webkit2.h>

namespace lumivane::shell {

// A challenge from any other origin, from the top frame or a frame, is refused without
// showing anything: the load goes on without credentials, as if the user had cancelled
// the box. The editor's and the service's keep the engine's box.
void refuse_foreign_credential_prompts(WebKitWebView* view, const NavigationOrigins& origins);

} // namespace lumivane::shell
