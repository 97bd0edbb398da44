#include "web_engine.h"

#include "config/app_config.h"
#include "runtime/logging.h"
#include "local_scheme.h"

#include <string>

namespace lumivane::shell {

namespace {

using ViewSource = std::function<WebKitWebView*()>;

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data)
{
    return (*static_cast<ViewSource*>(data))();
}

void release_view_source(gpointer data, GClosure*)
{
    delete static_cast<ViewSource*>(data);
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data)
{
    const auto& config = config::app_config();
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, std::string(config.product_name).c_str());
    webkit_application_info_set_version(info, 0, 1, 0);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect_data(session, "create-web-view", G_CALLBACK(on_create_web_view),
        new ViewSource(*static_cast<ViewSource*>(data)), release_view_source, GConnectFlags(0));
}

// Documents reach the disk only through the application's commands (the editor's downloads
// through save_downloaded_file, which keeps every name inside the Downloads folder). A
// download the engine starts by itself (a link with a download attribute, an attachment)
// would let any page of the window write files unasked, so it is cancelled before its
// destination is chosen.
void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer)
{
    constexpr size_t SHOWN = 200;
    WebKitURIRequest* request = webkit_download_get_request(download);
    std::string uri = request && webkit_uri_request_get_uri(request) ? webkit_uri_request_get_uri(request) : "";
    if (uri.size() > SHOWN)
        uri = uri.substr(0, SHOWN) + "...";
    log::warn(log::COMMANDS, "[download] cancelled the engine's own download of {}", uri);
    webkit_download_cancel(download);
}

GObjectPtr<WebKitWebsiteDataManager> create_data_manager(const std::optional<std::filesystem::path>& data_dir)
{
    if (!data_dir)
        return GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new_ephemeral());
    // Local storage and the cache survive restarts. Cookies are not written by the engine:
    // the application keeps the session cookies in its own protected file and copies them
    // into the engine at start-up.
    std::string data = (*data_dir / "webkit" / "data").string();
    std::string cache = (*data_dir / "webkit" / "cache").string();
    return GObjectPtr<WebKitWebsiteDataManager>::adopt(
        webkit_website_data_manager_new("base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
}

} // namespace

WebEngine create_web_engine(const std::optional<std::filesystem::path>& data_dir, std::function<WebKitWebView*()> automation_view)
{
    WebEngine engine;
    engine.data_manager = create_data_manager(data_dir);
    engine.context = GObjectPtr<WebKitWebContext>::adopt(
        webkit_web_context_new_with_website_data_manager(engine.data_manager.get()));
    register_local_scheme(engine.context.get());
    g_signal_connect(engine.context.get(), "download-started", G_CALLBACK(on_download_started), nullptr);
    if (automation_view) {
        webkit_web_context_set_automation_allowed(engine.context.get(), TRUE);
        g_signal_connect_data(engine.context.get(), "automation-started", G_CALLBACK(on_automation_started),
            new ViewSource(std::move(automation_view)), release_view_source, GConnectFlags(0));
    }
    return engine;
}

} // namespace lumivane::shell
