#pragma once

#include "window/shell.h"

#include <gtk/gtk.h>

namespace lumivane::shell {

// Runs a portal-aware native file dialog on the UI thread and answers through `answer`:
// the chosen path, or nothing when the user cancelled.
void run_file_dialog(GtkWindow* parent, FileDialogRequest request,
    OneShotSender<std::optional<std::filesystem::path>> answer);

} // namespace lumivane::shell
