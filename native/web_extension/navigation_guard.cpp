// The main window's navigation policy inside the engine's content process, where every
// request of a page passes before it leaves: the requests of the top frame's navigations
// (each redirect hop included) are decided here, with the same decide_navigation and the
// same origins as the window's hook, and a refused one is cancelled before it is sent. The
// window names every navigation before the engine lets it go, so the top frame's are
// followed whatever address the page shows, its own included.
// The window is told of each judged URL afterwards; it writes the log line and starts a
// browser hand-off. Requests of frames and subresources pass untouched. What a request
// cannot show (a document the engine takes from its memory cache sends none) the window
// catches when the document's response is about to be committed.

#include "app/navigation_decision.h"
#include "app/top_frame_chain.h"
#include "byte_channel.h"
#include "navigation_messages.h"

#include <webkit2/webkit-web-extension.h>

#include <memory>
#include <optional>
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

// The chain of the page's top-frame navigation, kept with the page.
TopFrameChain& chain_of(WebKitWebPage* page)
{
    static const char* const KEY = "lumivane-top-frame-chain";
    auto* chain = static_cast<TopFrameChain*>(g_object_get_data(G_OBJECT(page), KEY));
    if (!chain) {
        chain = new TopFrameChain();
        g_object_set_data_full(G_OBJECT(page), KEY, chain, [](gpointer data) { delete static_cast<TopFrameChain*>(data); });
    }
    return *chain;
}

WebKitFrame* main_frame_of(WebKitWebPage* page)
{
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    return webkit_web_page_get_main_frame(page);
    G_GNUC_END_IGNORE_DEPRECATIONS
}

// Whether the request is the top frame's own: its document or a redirect hop of it.
// Fetch metadata names the destination wherever the engine sends it ("document" is the
// top frame, "iframe" a frame). It is left out for addresses that are not potentially
// trustworthy (plain http to a public host) and for schemes without it (data:); there the
// top frame's navigation is followed as a chain from its start.
bool is_top_frame_request(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse* redirected)
{
    const char* url = webkit_uri_request_get_uri(request);
    std::optional<std::string_view> redirected_from;
    if (redirected && webkit_uri_response_get_uri(redirected))
        redirected_from = webkit_uri_response_get_uri(redirected);
    TopFrameChain::Sending sending;
    if (const char* method = webkit_uri_request_get_http_method(request))
        sending.method = method;
    // The frame answers the address it is loading while a load is under way.
    WebKitFrame* top = main_frame_of(page);
    if (const char* loading = top ? webkit_frame_get_uri(top) : nullptr)
        sending.top_frame_address = loading;
    bool in_chain = chain_of(page).take_request(url, redirected_from, sending);
    SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
    if (const char* destination = headers ? soup_message_headers_get_one(headers, "Sec-Fetch-Dest") : nullptr)
        return std::string_view(destination) == "document";
    return in_chain;
}

// Decides one navigation and tells the window; answers whether it may go ahead.
bool judge(WebKitWebPage* page, const Guard& guard, const char* url)
{
    auto decision = decide_navigation(url, guard.editor_url, guard.base_url, BrowserHandOff::Available);
    webkit_web_page_send_message_to_view(page, webkit_user_message_new(JUDGED_MESSAGE, g_variant_new("(s)", url)),
        nullptr, nullptr, nullptr);
    return decision.action == NavigationAction::Allow;
}

// Evaluates `script` in the top frame, in a world of our own, where the page cannot have
// replaced what it uses; answers its value as text, if it gave one.
std::optional<std::string> evaluate_in_top_frame(WebKitWebPage* page, const Guard& guard, const char* script)
{
    WebKitFrame* frame = main_frame_of(page);
    if (!frame)
        return std::nullopt;
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, guard.world);
    std::optional<std::string> text;
    if (JSCValue* result = jsc_context_evaluate(context, script, -1)) {
        if (jsc_value_is_string(result)) {
            char* value = jsc_value_to_string(result);
            text = value;
            g_free(value);
        }
        g_object_unref(result);
    }
    g_object_unref(context);
    return text;
}

// Stops the top frame's loading, as the page's own window.stop() would.
void stop_loading(WebKitWebPage* page, const Guard& guard)
{
    (void)evaluate_in_top_frame(page, guard, "window.stop()");
}

gboolean on_send_request(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse* redirected, gpointer data)
{
    const char* url = webkit_uri_request_get_uri(request);
    if (!url || !is_top_frame_request(page, request, redirected))
        return FALSE;
    const auto& guard = *static_cast<const Guard*>(data);
    if (judge(page, guard, url))
        return FALSE;
    chain_of(page).request_refused();
    // A dropped redirect hop ends its navigation as cancelled. A dropped first request
    // would leave the navigation waiting for ever, so it is sent to an address that the
    // engine fails at once, without a connection; the window shows no page for it.
    if (redirected)
        return TRUE;
    webkit_uri_request_set_uri(request, REFUSED_URL);
    return FALSE;
}

// The window names every navigation before it lets it go, the same address again
// included, which the page's address alone cannot tell.
gboolean on_page_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer)
{
    if (g_strcmp0(webkit_user_message_get_name(message), ANNOUNCED_MESSAGE) != 0)
        return FALSE;
    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ss)"))) {
        const char* url = nullptr;
        const char* method = nullptr;
        g_variant_get(parameters, "(&s&s)", &url, &method);
        chain_of(page).navigation_announced(url, method);
    }
    webkit_user_message_send_reply(message, webkit_user_message_new(ANNOUNCED_MESSAGE, nullptr));
    return TRUE;
}

// The page's address moves to a navigation's URL when the top frame starts loading it, and
// to each redirect's target; while it differs from the document's, a navigation is under
// way. An about: document sends no request, so it is decided then, and stopped
// before it is committed.
void on_uri_changed(WebKitWebPage* page, GParamSpec*, gpointer data)
{
    const char* url = webkit_web_page_get_uri(page);
    if (!url)
        return;
    const auto& guard = *static_cast<const Guard*>(data);
    // The document's own address: the engine's frame already answers the address being
    // loaded, and a page's history changes (pushState, fragments) move the page's address
    // without any navigation.
    if (evaluate_in_top_frame(page, guard, "location.href") != std::string_view(url))
        chain_of(page).navigation_started(url);
    if (!g_str_has_prefix(url, "about:"))
        return;
    if (judge(page, guard, url))
        return;
    stop_loading(page, guard);
    // The page keeps the refused address as its own after the stop; it is given the
    // document's back, so that the same address asked for again moves it once more.
    (void)evaluate_in_top_frame(page, guard, "history.replaceState(history.state, '')");
}

// A new document in the top frame: its navigation is over.
void on_window_object_cleared(WebKitScriptWorld*, WebKitWebPage* page, WebKitFrame* frame, gpointer)
{
    if (webkit_frame_is_main_frame(frame))
        chain_of(page).document_committed();
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer data)
{
    g_signal_connect(page, "send-request", G_CALLBACK(on_send_request), data);
    g_signal_connect(page, "notify::uri", G_CALLBACK(on_uri_changed), data);
    g_signal_connect(page, "user-message-received", G_CALLBACK(on_page_message), nullptr);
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
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared), nullptr);
    g_signal_connect_data(extension, "page-created", G_CALLBACK(on_page_created), guard.release(),
        [](gpointer data, GClosure*) { delete static_cast<Guard*>(data); }, GConnectFlags(0));
}
