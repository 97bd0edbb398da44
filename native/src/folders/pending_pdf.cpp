#include "folders/pending_pdf.h"

#include "auth/upload.h"
#include "folders/editor_opening.h"
#include "folders/pdf_argument.h"
#include "runtime/logging.h"
#include "window/main_window.h"

namespace lumivane::folders {

void open_pending_after_sign_in(const AppHandle& app, MainWindow& window, SessionEpoch::Number session)
{
    AppState& state = *app.state;
    // A sign-out meanwhile ends the session this work belongs to: what the upload brings
    // back afterwards binds nothing and moves the window nowhere.
    // One take empties the slot, so however the callers overlap a PDF is uploaded once.
    auto pending = take_pending_pdf(state);
    if (!pending) {
        state.session_epoch.run_if_current(session, [&] { navigate_local(window, "welcome.html"); });
        return;
    }
    if (session != state.session_epoch.current())
        return;
    auto uuid = auth::upload_pdf(*state.http_session, *app.runtime, *pending);
    state.session_epoch.run_if_current(session, [&] {
        if (uuid.is_error()) {
            log::warn(log::COMMANDS, "post-auth upload failed: {}", uuid.error().message());
            navigate_local(window, "welcome.html");
            return;
        }
        remember_upload(state, uuid.value(), *pending);
        open_in_editor(window, uuid.value());
    });
}

void open_pending_after_sign_in(const AppHandle& app, MainWindow& window)
{
    open_pending_after_sign_in(app, window, app.state->session_epoch.current());
}

void open_pending_after_sign_in(const AppHandle& app)
{
    if (auto window = main_window(app))
        open_pending_after_sign_in(app, *window);
}

void open_pending_when_signed_in(const AppHandle& app)
{
    if (!is_signed_in(*app.state))
        return;
    auto window = main_window(app);
    if (!window)
        return;
    open_pending_after_sign_in(app, *window);
}

void spawn_open_pending_when_signed_in(const AppHandle& app)
{
    app.runtime->spawn([app] { open_pending_when_signed_in(app); });
}

void on_second_instance(const AppHandle& app, const std::vector<std::string>& arguments, std::string_view)
{
    if (auto pdf = find_pdf_arg(arguments)) {
        set_pending_pdf(*app.state, std::move(*pdf));
        spawn_open_pending_when_signed_in(app);
    }
    if (auto window = main_window(app))
        window->present();
}

Result<void> upload_pending_pdf(const AppHandle& app, AppState& state)
{
    auto session = state.session_epoch.current();
    auto pending = take_pending_pdf(state);
    if (!pending)
        return {};
    if (!is_signed_in(state)) {
        // A second, separate write: a PDF that a later launch stored meanwhile is replaced.
        set_pending_pdf(state, std::move(*pending));
        return {};
    }
    return upload_and_open(app, state, *pending, session);
}

} // namespace lumivane::folders
