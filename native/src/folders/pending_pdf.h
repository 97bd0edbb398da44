#pragma once

// The PDF waiting to be opened once the session is signed in: named on the command line,
// or by a later launch that the single-instance facility handed to this one.

#include "core/result.h"
#include "state/session_epoch.h"
#include "window/app_handle.h"
#include "window/shell.h"

#include <string>
#include <string_view>
#include <vector>

namespace lumivane::folders {

// Runs after a successful sign-in or start-up check, on a worker thread, once the caller
// found the main window: takes the pending PDF, uploads it and opens it in the editor. With
// nothing pending, or when the upload fails (logged as "post-auth upload failed: {}"; the
// PDF is dropped), the window goes to the home page. Checks neither the sign-in nor the
// window again. Once session `session` (the current one when not given) has ended, the
// window stays where it is and no upload is bound.
void open_pending_after_sign_in(const AppHandle& app, MainWindow& window, SessionEpoch::Number session);
void open_pending_after_sign_in(const AppHandle& app, MainWindow& window);

// As above, looking the main window up first; without one nothing happens and the PDF stays
// pending.
void open_pending_after_sign_in(const AppHandle& app);

// The follow-up of a later launch: opens the pending PDF when signed in and the main window
// exists, and otherwise leaves it pending for the start-up check or a sign-in.
void open_pending_when_signed_in(const AppHandle& app);
void spawn_open_pending_when_signed_in(const AppHandle& app);

// The core half of a later launch, on the UI thread: its PDF argument (if any) replaces the
// pending one and the follow-up task starts; in every case the main window is brought
// forward. The working directory is not used: a relative path is taken against this
// process's own.
void on_second_instance(const AppHandle& app, const std::vector<std::string>& arguments, std::string_view working_directory);

// The command upload_pending_pdf: null with nothing pending; signed out, the PDF is put back
// and the answer is null; signed in, it is uploaded and opened, and the upload's failure
// text is the rejection.
Result<void> upload_pending_pdf(const AppHandle& app, AppState& state);

} // namespace lumivane::folders
