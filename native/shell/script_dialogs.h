#pragma once

// A page's alert and confirm as native GTK message boxes over the main window, on every
// page the window shows. The page's script waits for the answer in its own process, so
// confirm gives it the user's real yes or no as a boolean, while the UI thread goes on.

#include <webkit2/webkit2.h>

namespace lumivane::shell {

// Other script dialogs (prompt, leaving a page) keep the engine's own.
void show_script_dialogs_natively(WebKitWebView* view);

} // namespace lumivane::shell
