#include "app/setup.h"

#include "auth/cookie_jar_file.h"
#include "auth/key_file_store.h"
#include "app/session_routing.h"
#include "app/stale_temporaries.h"
#include "config/origins.h"
#include "folders/folders_file.h"
#include "folders/pdf_argument.h"
#include "app/init_script.h"
#include "runtime/logging.h"
#include "window/main_window.h"
#include "app/menu_events.h"
#include "app/navigation_policy.h"

#include <fmt/format.h>

namespace lumivane {

namespace {

// This build is never a development build: the injected script's lock-down stays on.
constexpr bool IS_DEV = false;

} // namespace

MainWindowSettings main_window_settings(const AppHandle& app, std::string_view inject_script)
{
    auto settings = main_window_builder(app, fmt::format("{}/loading.html", LOCAL_ORIGIN));
    settings.title = "Lumivane";
    settings.width = 1280;
    settings.height = 860;
    settings.min_size = std::pair { 900, 600 };
    settings.resizable = true;
    settings.visible = true;
    settings.background = Rgba { 255, 255, 255, 255 };
    settings.user_agent = std::string(config::USER_AGENT);
    // The editor origin is read first, so its "[config]" line comes before the base's.
    const std::string& editor_url = config::EDITOR_URL();
    const std::string& base_url = config::BASE_URL();
    settings.init_script = init_script_prelude(IS_DEV, editor_url, base_url, inject_script);
    settings.navigation_hook = [app](const std::string& url) { return navigation_policy(app, url); };
    settings.navigation_origins = NavigationOrigins { editor_url, base_url };
    return settings;
}

void spawn_startup_check(const AppHandle& app)
{
    auto session = app.state->session_epoch.current();
    app.runtime->spawn([app, session] { check_session_at_startup(app, session); });
}

void spawn_startup(const AppHandle& app, std::optional<std::filesystem::path> data_folder, CookieKeyStoreChooser choose_key_store)
{
    // Taken before the jar is loaded: a sign-out chosen meanwhile waits for the load and
    // then ends this session, so that neither the jar nor the check's answer signs it in.
    auto session = app.state->session_epoch.current();
    if (data_folder)
        app.state->http_session->jar_loading.begin();
    app.runtime->spawn([app, session, data_folder = std::move(data_folder), choose_key_store = std::move(choose_key_store)] {
        // The jar first, so that the check asks the service with the saved session. The
        // key store's answer can take a while (a Secret Service within its bound): the
        // window shows the start page meanwhile.
        if (data_folder) {
            HttpSession& http_session = *app.state->http_session;
            auto key_stores = choose_key_store
                ? choose_key_store(*data_folder)
                : auth::KeyStores { std::make_shared<auth::KeyFileStore>(*data_folder / auth::KEY_FILE_NAME), {} };
            auth::load_cookie_jar(http_session, *data_folder, std::move(key_stores.current), key_stores.others);
            http_session.jar_loading.finish();
        }
        check_session_at_startup(app, session);
    });
}

Result<void> setup(const AppHandle& app, const std::vector<std::string>& arguments, std::string_view inject_script,
    CookieKeyStoreChooser choose_key_store)
{
    // 1. The data folder; without one nothing is read or saved during the run.
    auto data_folder = app.shell->app_data_dir();
    if (data_folder) {
        // What a killed run left half-written goes before anything of this run writes.
        remove_stale_temporaries(*data_folder);
        // 2. The folder list, before the first page can call a command.
        folders::restore_folders(*app.state->folder_store, *data_folder);
    } else {
        log::warn(log::ROOT, "[auth] no app_data_dir; cookies will not persist");
    }

    // 3. The command line's PDF waits for the start-up check or a sign-in to open it.
    if (auto pdf = folders::find_pdf_arg(arguments))
        set_pending_pdf(*app.state, std::move(*pdf));

    // 4. The menu bar, before the window, so that the window shows it from the start.
    TRY(install_app_menu(app));

    // 5. The main window on the start page.
    TRY(app.shell->build_main_window(main_window_settings(app, inject_script)));

    // 6. Off the UI thread, now that the window exists to be routed: the cookie jar, whose
    //    key store may be slow to answer, then the session check.
    spawn_startup(app, std::move(data_folder), std::move(choose_key_store));
    return {};
}

} // namespace lumivane
