// The main window's navigation policy inside the engine's content process, where every
// request of a page passes before it leaves: the requests of the top frame's navigations
// (each redirect hop included) are decided here, with the same decide_navigation and the
// same origins as the window's hook, and a refused one is cancelled before it is sent.
// The window is told of each judged URL afterwards; it writes the log line and starts a
// browser hand-off. Requests of frames and subresources pass untouched.

#include "app/navigation_decision.h"
#include "byte_channel.h"
#include "navigation_messages.h"

#include <webkit2/webkit-web-extension.h>

#include <memory>
#include <string>
#include <string_view>

namespace lumivane::navigation_guard {

namespace {

struct Guard {
    std::string editor_url;
    std::string base_url;
    // A world of our own, so that a page replacing window.stop cannot keep a refused
    // about: document.
    WebKitScriptWorld* world { webkit_script_world_new() };

    Guard() = default;
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() { g_object_unref(world); }
};

std::string_view without_fragment(std::string_view url)
{
    return url.substr(0, url.find('#'));
}

// Whether the request is the top frame's own: its document or a redirect hop of it.
// Fetch metadata names the destination wherever the engine sends it ("document" is the
// top frame, "iframe" a frame). It is left out for addresses that are not potentially
// trustworthy (plain http to a public host) and for schemes without it (data:); those
// are the top frame's when they continue the address the page is loading: the engine
// sets the page's address to a new navigation's URL before its first request, and to a
// redirect's target only after the next hop's request.
bool is_top_frame_request(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse* redirected)
{
    SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
    if (const char* destination = headers ? soup_message_headers_get_one(headers, "Sec-Fetch-Dest") : nullptr)
        return std::string_view(destination) == "document";
    const char* page_uri = webkit_web_page_get_uri(page);
    const char* continued = redirected ? webkit_uri_response_get_uri(redirected) : webkit_uri_request_get_uri(request);
    return page_uri && continued && without_fragment(page_uri) == without_fragment(continued);
}

// Decides one navigation and tells the window; answers whether it may go ahead.
bool judge(WebKitWebPage* page, const Guard& guard, const char* url)
{
    auto decision = decide_navigation(url, guard.editor_url, guard.base_url, BrowserHandOff::Available);
    webkit_web_page_send_message_to_view(page, webkit_user_message_new(JUDGED_MESSAGE, g_variant_new("(s)", url)),
        nullptr, nullptr, nullptr);
    return decision.action == NavigationAction::Allow;
}

// Stops the top frame's loading, as the page's own window.stop() would; run in a world of
// our own, where the page cannot have replaced it.
void stop_loading(WebKitWebPage* page, const Guard& guard)
{
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    WebKitFrame* frame = webkit_web_page_get_main_frame(page);
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (!frame)
        return;
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, guard.world);
    if (JSCValue* result = jsc_context_evaluate(context, "window.stop()", -1))
        g_object_unref(result);
    g_object_unref(context);
}

gboolean on_send_request(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse* redirected, gpointer data)
{
    const char* url = webkit_uri_request_get_uri(request);
    if (!url || !is_top_frame_request(page, request, redirected))
        return FALSE;
    const auto& guard = *static_cast<const Guard*>(data);
    if (judge(page, guard, url))
        return FALSE;
    // A dropped redirect hop ends its navigation as cancelled. A dropped first request
    // would leave the navigation waiting for ever, so it is sent to an address that the
    // engine fails at once, without a connection; the window shows no page for it.
    if (redirected)
        return TRUE;
    webkit_uri_request_set_uri(request, REFUSED_URL);
    return FALSE;
}

// An about: document sends no request, so it is decided when the top frame starts to
// load it (the page's address changes to it then), and stopped before it is committed.
void on_uri_changed(WebKitWebPage* page, GParamSpec*, gpointer data)
{
    const char* url = webkit_web_page_get_uri(page);
    if (!url || !g_str_has_prefix(url, "about:"))
        return;
    const auto& guard = *static_cast<const Guard*>(data);
    if (!judge(page, guard, url))
        stop_loading(page, guard);
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer data)
{
    g_signal_connect(page, "send-request", G_CALLBACK(on_send_request), data);
    g_signal_connect(page, "notify::uri", G_CALLBACK(on_uri_changed), data);
}

} // namespace

} // namespace lumivane::navigation_guard

using namespace lumivane::navigation_guard;

// The engine's entry point. Without the window's origins every navigation but the
// application's own pages is refused.
extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
    const GVariant* user_data)
{
    auto guard = std::make_unique<Guard>();
    auto* origins = const_cast<GVariant*>(user_data);
    if (origins && g_variant_is_of_type(origins, G_VARIANT_TYPE(ORIGINS_FORMAT))) {
        const char* editor_url = nullptr;
        const char* base_url = nullptr;
        g_variant_get(origins, "(&s&s)", &editor_url, &base_url);
        guard->editor_url = editor_url;
        guard->base_url = base_url;
    }
    lumivane::byte_channel::install_byte_channel(extension);
    // The guard lives as long as the extension, which is the content process's life.
    g_signal_connect_data(extension, "page-created", G_CALLBACK(on_page_created), guard.release(),
        [](gpointer data, GClosure*) { delete static_cast<Guard*>(data); }, GConnectFlags(0));
}
