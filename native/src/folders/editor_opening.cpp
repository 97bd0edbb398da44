/*
 * Opens documents in the editor page, and uploads a PDF before opening it. The session number is
 * checked before the upload and again through run_if_current afterwards, so the upload is recorded
 * and opened only while the same session still holds.
 */
#include "folders/editor_opening.h"

#include "auth/upload.h"
#include "config/origins.h"
#include "runtime/logging.h"
#include "window/main_window.h"

#include <fmt/format.h>

namespace lumivane::folders {

std::string editor_url(std::string_view uuid)
{
    // The URL reads "{EDITOR_URL}/{LOCALE}/{uuid}".
    return fmt::format("{}/{}/{}", config::EDITOR_URL(), config::LOCALE, uuid);
}

void open_in_editor(MainWindow& window, std::string_view uuid)
{
    auto url = editor_url(uuid);
    log::info(log::COMMANDS, "[nav] opening editor at {}", url);
    navigate_url(window, url);
}

Result<void> upload_and_open(const AppHandle& app, AppState& state, const std::filesystem::path& path, SessionEpoch::Number session)
{
    if (session != state.session_epoch.current())
        return Error(std::string(PLEASE_SIGN_IN));
    // TRY returns the upload's error at once.
    auto uuid = TRY(auth::upload_pdf(*state.http_session, *app.runtime, path));
    bool bound = state.session_epoch.run_if_current(session, [&] {
        remember_upload(state, uuid, path);
        // Without a main window the upload is still remembered but nothing is opened.
        if (auto window = main_window(app))
            open_in_editor(*window, uuid);
    });
    // The session changed during the upload, so its result was neither recorded nor opened.
    if (!bound)
        return Error(std::string(PLEASE_SIGN_IN));
    return {};
}

void add_pdf_filter(FileDialogRequest& request)
{
    request.filters.push_back(FileFilter { "PDF Documents", { "pdf" } });
}

} // namespace lumivane::folders
