#pragma once

// Bringing a document into the remote editor shown in the main window: its URL, the
// navigation with its log line, and the upload that opens a local PDF there.

#include "core/result.h"
#include "window/app_handle.h"
#include "window/shell.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace lumivane::folders {

inline constexpr std::string_view PLEASE_SIGN_IN = "Please sign in first.";

// EDITOR_URL, "/", LOCALE, "/" and the uuid as it is.
std::string editor_url(std::string_view uuid);

// Logs "[nav] opening editor at {}" and sends the window there; a URL that does not parse
// or a refused navigation is dropped.
void open_in_editor(MainWindow& window, std::string_view uuid);

// Uploads the file, binds the new uuid to `path` exactly as given (before the window is
// looked up, so the binding stands without a window), then opens the editor when there is
// a main window. Fails with the upload's text: nothing bound, nothing navigated. Only for
// the sign-in session `session` (taken before the caller's sign-in check): once it ended,
// nothing is uploaded, or the upload's answer binds and opens nothing, and the answer is
// PLEASE_SIGN_IN.
Result<void> upload_and_open(const AppHandle& app, AppState& state, const std::filesystem::path& path, SessionEpoch::Number session);

// Appends the filter "PDF Documents" (extension "pdf") after the dialog's other filters.
void add_pdf_filter(FileDialogRequest& request);

} // namespace lumivane::folders
