#include "gtk_main_window.h"

#include "runtime/logging.h"
#include "app/page_events.h"
#include "credential_prompts.h"
#include "menu_bar.h"
#include "navigation_guard.h"
#include "script_dialogs.h"
#include "ui_thread.h"

#include <fmt/format.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <array>
#include <string_view>

namespace lumivane::shell {

namespace {

// One window only: requests for another are dropped. Every other decision is the
// engine's default; the navigation policy is applied before requests leave (see
// navigation_guard.h), where frames and the top frame can be told apart.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer)
{
    if (type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

// The engine's early connections: a link clicked opens a connection to its host before the
// navigation is asked for, and hints (preconnect, DNS prefetch, prefetch, the preconnects of
// early hints) reach hosts that nothing judged. The window's navigations are decided before
// their requests leave, so none of these may run ahead of that.
constexpr auto EARLY_CONNECTIONS = std::to_array<std::string_view>({
    "LinkPreconnect", "LinkPreconnectEarlyHints", "LinkDNSPrefetch", "LinkPrefetch",
});

void turn_off_early_connections(WebKitSettings* settings)
{
    WebKitFeatureList* features = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features, i);
        std::string_view identifier = webkit_feature_get_identifier(feature);
        if (std::find(EARLY_CONNECTIONS.begin(), EARLY_CONNECTIONS.end(), identifier) != EARLY_CONNECTIONS.end())
            webkit_settings_set_feature_enabled(settings, feature, FALSE);
    }
    webkit_feature_list_unref(features);
}

void add_script(WebKitUserContentManager* manager, const std::string& source)
{
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
}

void paint_background(GtkWidget* window, const Rgba& colour)
{
    auto provider = GObjectPtr<GtkCssProvider>::adopt(gtk_css_provider_new());
    std::string css = fmt::format("window {{ background-color: rgba({}, {}, {}, {:.3f}); }}", colour.red, colour.green,
        colour.blue, colour.alpha / 255.0);
    gtk_css_provider_load_from_data(provider.get(), css.c_str(), -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(provider.get()),
        GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// The cookie as the web view's cookie manager takes it; nothing when it cannot be made.
// Expiry only where the cookie gave one: without it the web view keeps a session cookie.
// SameSite is left as the cookie manager's default.
Result<SoupCookie*> soup_cookie_from(const WebViewCookie& cookie)
{
    if (cookie.domain.empty())
        return Error("no domain to set the cookie for");
    SoupCookie* soup = soup_cookie_new(cookie.name.c_str(), cookie.value.c_str(), cookie.domain.c_str(),
        cookie.path.c_str(), -1);
    if (!soup)
        return Error("the cookie was refused");
    if (cookie.expires_unix) {
        GDateTime* expires = g_date_time_new_from_unix_utc(*cookie.expires_unix);
        if (expires) {
            soup_cookie_set_expires(soup, expires);
            g_date_time_unref(expires);
        }
    }
    soup_cookie_set_http_only(soup, cookie.http_only);
    soup_cookie_set_secure(soup, cookie.secure);
    return soup;
}

// What the completion of one add needs: the window, to let waiting navigations go once the
// batch is in, and the cookie's name for the warning.
struct PendingCookie {
    std::weak_ptr<GtkMainWindow> window;
    std::string name;
};

} // namespace

Result<std::shared_ptr<GtkMainWindow>> GtkMainWindow::create(Parts parts, MainWindowSettings settings)
{
    std::shared_ptr<GtkMainWindow> self(new GtkMainWindow());
    self->m_on_closed = std::move(parts.on_closed);
    self->m_call_handler = parts.call_handler;

    auto manager = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    add_script(manager.get(), parts.bridge.script());
    if (settings.init_script)
        add_script(manager.get(), *settings.init_script);
    parts.bridge.attach(manager.get(), std::move(parts.call_handler));

    WebKitSettings* web_settings = webkit_settings_new();
    if (settings.user_agent)
        webkit_settings_set_user_agent(web_settings, settings.user_agent->c_str());
    // A page restored from the back-forward cache sends no request, so it would come back
    // without being judged; history navigations load their page again instead.
    webkit_settings_set_enable_page_cache(web_settings, FALSE);
    turn_off_early_connections(web_settings);
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", parts.engine.context.get(),
        "user-content-manager", manager.get(), "settings", web_settings, "is-controlled-by-automation",
        parts.controlled_by_automation ? TRUE : FALSE, nullptr));
    g_object_unref(web_settings);
    if (!view)
        return Error("the web view could not be created");
    self->m_view = WEBKIT_WEB_VIEW(view);
    parts.bridge.receive_bytes(self->m_view);
    show_script_dialogs_natively(self->m_view);
    refuse_foreign_credential_prompts(self->m_view, settings.navigation_origins);

    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    if (settings.navigation_hook)
        listen_for_judged_navigations(self->m_view, std::move(settings.navigation_hook));
    if (settings.background) {
        const auto& c = *settings.background;
        GdkRGBA rgba { c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0 };
        webkit_web_view_set_background_color(self->m_view, &rgba);
    }

    GtkWidget* window = gtk_application_window_new(parts.application);
    self->m_window = window;
    gtk_window_set_title(GTK_WINDOW(window), settings.title.c_str());
    // The settings give the content's size; the menu bar comes on top of it.
    int menu_height = menu_bar_height(GTK_WINDOW(window));
    gtk_window_set_default_size(GTK_WINDOW(window), settings.width, settings.height + menu_height);
    gtk_window_set_resizable(GTK_WINDOW(window), settings.resizable);
    if (settings.min_size) {
        GdkGeometry geometry {};
        geometry.min_width = settings.min_size->first;
        geometry.min_height = settings.min_size->second + menu_height;
        gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &geometry, GDK_HINT_MIN_SIZE);
    }
    if (settings.background)
        paint_background(window, *settings.background);
    gtk_container_add(GTK_CONTAINER(window), view);
    // The window keeps the object alive for the callback; the shared pointer outlives the
    // signal because the shell holds it until on_closed has run.
    g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), self.get());

    webkit_web_view_load_uri(self->m_view, settings.start_url.c_str());
    if (settings.visible)
        gtk_widget_show_all(window);
    return self;
}

void GtkMainWindow::on_destroy(GtkWidget*, gpointer data)
{
    auto* self = static_cast<GtkMainWindow*>(data);
    self->m_closed = true;
    self->m_window = nullptr;
    self->m_view = nullptr;
    self->m_waiting_navigations.clear();
    if (auto on_closed = std::exchange(self->m_on_closed, nullptr))
        on_closed();
}

Result<void> GtkMainWindow::post(std::function<void(GtkMainWindow&)> work)
{
    if (m_closed)
        return Error("the main window is closed");
    post_to_ui_thread([weak = weak_from_this(), work = std::move(work)] {
        auto self = weak.lock();
        if (self && self->m_view)
            work(*self);
    });
    return {};
}

void GtkMainWindow::load(const std::string& url)
{
    if (m_cookies_pending > 0)
        m_waiting_navigations.push_back(url);
    else
        webkit_web_view_load_uri(m_view, url.c_str());
}

Result<void> GtkMainWindow::navigate(const std::string& url)
{
    return post([url](GtkMainWindow& self) { self.load(url); });
}

Result<void> GtkMainWindow::evaluate_script(std::string script)
{
    return post([script = std::move(script)](GtkMainWindow& self) {
        webkit_web_view_evaluate_javascript(self.m_view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
            nullptr, nullptr, nullptr, nullptr);
    });
}

Result<void> GtkMainWindow::emit(const std::string& event, const nlohmann::json& payload)
{
    auto script = event_dispatch_script(event, payload);
    if (script.is_error())
        return script.release_error();
    return evaluate_script(script.release_value());
}

namespace {

// What an answering dispatch waits with: the window, and the command to run if the page did
// not hear the event.
struct UnheardCommand {
    std::weak_ptr<GtkMainWindow> window;
    std::string command;
};

} // namespace

Result<void> GtkMainWindow::emit_or_run(const std::string& event, const nlohmann::json& payload, std::string command)
{
    auto script = TRY(answering_event_dispatch_script(event, payload));
    return post([script = std::move(script), command = std::move(command)](GtkMainWindow& self) {
        auto* waiting = new UnheardCommand { self.weak_from_this(), command };
        webkit_web_view_evaluate_javascript(self.m_view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
            nullptr, nullptr, on_dispatch_answered, waiting);
    });
}

// A page that could not run the script (an engine error page), or ran it without the
// bridge, did not hear the event.
void GtkMainWindow::on_dispatch_answered(GObject* view, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<UnheardCommand> waiting(static_cast<UnheardCommand*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
    bool heard = value && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
    if (value)
        g_object_unref(value);
    g_clear_error(&error);
    auto self = waiting->window.lock();
    if (!heard && self && self->m_view)
        self->run_natively(waiting->command);
}

void GtkMainWindow::run_natively(const std::string& command)
{
    log::debug(log::ROOT, "[menu] the page cannot hear the menu; running {} natively", command);
    m_call_handler(commands::Invocation { command, "{}" }, commands::Responder([command](commands::Answer answer) {
        if (answer.is_error())
            log::warn(log::ROOT, "[menu] {} failed: {}", command, answer.error().message());
    }));
}

void GtkMainWindow::present()
{
    (void)post([](GtkMainWindow& self) { gtk_window_present(GTK_WINDOW(self.m_window)); });
}

void GtkMainWindow::cookie_batch_done()
{
    if (--m_cookies_pending > 0 || !m_view)
        return;
    for (auto& url : std::exchange(m_waiting_navigations, {}))
        webkit_web_view_load_uri(m_view, url.c_str());
}

Result<void> GtkMainWindow::apply_cookies(std::vector<WebViewCookie> cookies)
{
    // Counted as pending at once, on the UI thread before any navigation queued after this
    // call runs, so those navigations wait until every cookie is in.
    return post([cookies = std::move(cookies)](GtkMainWindow& self) { self.apply_webview_cookies(cookies); });
}

void GtkMainWindow::apply_webview_cookies(const std::vector<WebViewCookie>& cookies)
{
    WebKitWebsiteDataManager* data = webkit_web_view_get_website_data_manager(m_view);
    if (!data) {
        log::warn(log::COOKIE_BRIDGE, "[cookie-bridge] ICoreWebView2_2 cast failed: {}", "the web view has no website data manager");
        return;
    }
    WebKitCookieManager* manager = webkit_website_data_manager_get_cookie_manager(data);
    if (!manager) {
        log::warn(log::COOKIE_BRIDGE, "[cookie-bridge] CookieManager() failed: {}", "the web view has no cookie manager");
        return;
    }
    for (const auto& cookie : cookies) {
        auto soup = soup_cookie_from(cookie);
        if (soup.is_error()) {
            log::warn(log::COOKIE_BRIDGE, "[cookie-bridge] CreateCookie({}) failed: {}", cookie.name, soup.error().message());
            continue;
        }
        ++m_cookies_pending;
        auto* pending = new PendingCookie { weak_from_this(), cookie.name };
        webkit_cookie_manager_add_cookie(manager, soup.value(), nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<PendingCookie> pending(static_cast<PendingCookie*>(data));
                GError* error = nullptr;
                if (!webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result, &error)) {
                    log::warn(log::COOKIE_BRIDGE, "[cookie-bridge] AddOrUpdateCookie({}) failed: {}", pending->name,
                        error ? error->message : "unknown error");
                    g_clear_error(&error);
                }
                if (auto self = pending->window.lock())
                    self->cookie_batch_done();
            },
            pending);
        soup_cookie_free(soup.value());
    }
}

} // namespace lumivane::shell
