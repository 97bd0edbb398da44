#include "navigation_guard.h"

#include "navigation_messages.h"

#include "app/navigation_decision.h"
#include "config/origins.h"

#include <fmt/format.h>

#include <filesystem>
#include <optional>
#include <set>
#include <system_error>

namespace lumivane::shell {

namespace {

using JudgedHook = std::function<bool(const std::string&)>;

// What the window knows of its current navigation: the hook that logs and hands off, and
// the URLs the content process has judged since the navigation started, so that a refusal
// found again when the response comes is not written twice.
struct NavigationWatch {
    JudgedHook hook;
    std::set<std::string, std::less<>> judged;
};

bool holds_module(const std::filesystem::path& folder)
{
    std::error_code error;
    return std::filesystem::is_regular_file(folder / navigation_guard::MODULE_FILE, error);
}

// Installed: a folder named relative to the program's own; otherwise the build tree's.
std::optional<std::filesystem::path> module_folder()
{
    std::error_code error;
    auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        auto installed = (program.parent_path() / LUMIVANE_NAVIGATION_GUARD_RELATIVE_DIR).lexically_normal();
        if (holds_module(installed))
            return installed;
    }
    std::filesystem::path built = LUMIVANE_NAVIGATION_GUARD_BUILD_DIR;
    if (holds_module(built))
        return built;
    return std::nullopt;
}

gboolean on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer data)
{
    if (g_strcmp0(webkit_user_message_get_name(message), navigation_guard::JUDGED_MESSAGE) != 0)
        return FALSE;
    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(s)"))) {
        const char* url = nullptr;
        g_variant_get(parameters, "(&s)", &url);
        auto& watch = *static_cast<NavigationWatch*>(data);
        watch.judged.emplace(url);
        // The content process has obeyed the same decision already; the answer only
        // repeats it.
        (void)watch.hook(url);
    }
    return TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data)
{
    if (event == WEBKIT_LOAD_STARTED)
        static_cast<NavigationWatch*>(data)->judged.clear();
}

bool is_refused(std::string_view url)
{
    return decide_navigation(url, config::EDITOR_URL(), config::BASE_URL(), BrowserHandOff::Available).action
        != NavigationAction::Allow;
}

// Lets the navigation go once the content process has taken note of it, or could not.
void on_announced(GObject* view, GAsyncResult* result, gpointer data)
{
    auto* decision = static_cast<WebKitPolicyDecision*>(data);
    GError* error = nullptr;
    if (WebKitUserMessage* reply = webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(view), result, &error))
        g_object_unref(reply);
    g_clear_error(&error);
    webkit_policy_decision_use(decision);
    g_object_unref(decision);
}

// The engine asks about every navigation, of the top frame or of a frame, before anything
// of it is sent, the same address as the page's included; it does not say which frame.
// The content process, which can tell the top frame's requests apart, hears of each one
// first and judges its requests when they come.
gboolean announce_navigation(WebKitWebView* view, WebKitPolicyDecision* decision)
{
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
    const char* url = request ? webkit_uri_request_get_uri(request) : nullptr;
    if (!url)
        return FALSE;
    const char* method = webkit_uri_request_get_http_method(request);
    g_object_ref(decision);
    webkit_web_view_send_message_to_page(view,
        webkit_user_message_new(navigation_guard::ANNOUNCED_MESSAGE, g_variant_new("(ss)", url, method ? method : "GET")),
        nullptr, on_announced, decision);
    return TRUE;
}

// The last word on what becomes the window's document, whatever way the engine found it:
// the network, its memory or disk cache, or a service worker's answer. A request the engine
// never sent (a document it took from its memory cache) passed no guard in the content
// process; its response still comes here before anything of it is committed, and a
// response for a refused address is dropped, so the window stays on its page.
gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data)
{
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
        return announce_navigation(view, decision);
    if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
        return FALSE;
    auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response_decision))
        return FALSE;
    WebKitURIRequest* request = webkit_response_policy_decision_get_request(response_decision);
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(response_decision);
    const char* response_url = response ? webkit_uri_response_get_uri(response) : nullptr;
    const char* request_url = request ? webkit_uri_request_get_uri(request) : nullptr;
    std::string_view refused;
    for (const char* url : { response_url, request_url }) {
        if (url && is_refused(url)) {
            refused = url;
            break;
        }
    }
    if (refused.empty() && (response_url || request_url))
        return FALSE;
    webkit_policy_decision_ignore(decision);
    auto& watch = *static_cast<NavigationWatch*>(data);
    // Written once: the content process has judged it already, or it is the stand-in
    // address of a refusal it made.
    bool already_judged = refused.empty() || refused == navigation_guard::REFUSED_URL || watch.judged.contains(refused);
    if (!already_judged) {
        std::string url(refused);
        watch.judged.insert(url);
        (void)watch.hook(url);
    }
    return TRUE;
}

// A refused navigation fails on its stand-in address, or (the shell's scheme on another
// host) at its own; the engine's error page for it would replace the page the window stays
// on.
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, const char* failing_uri, GError*, gpointer)
{
    return failing_uri && (g_strcmp0(failing_uri, navigation_guard::REFUSED_URL) == 0 || is_refused(failing_uri));
}

} // namespace

Result<void> install_navigation_guard(WebKitWebContext* context, const NavigationOrigins& origins)
{
    auto folder = module_folder();
    if (!folder)
        return Error(fmt::format("the navigation guard {} was found neither beside the program nor in {}",
            navigation_guard::MODULE_FILE, LUMIVANE_NAVIGATION_GUARD_BUILD_DIR));
    webkit_web_context_set_web_extensions_directory(context, folder->c_str());
    webkit_web_context_set_web_extensions_initialization_user_data(context,
        g_variant_new(navigation_guard::ORIGINS_FORMAT, origins.editor_url.c_str(), origins.base_url.c_str()));
    return {};
}

void listen_for_judged_navigations(WebKitWebView* view, JudgedHook hook)
{
    g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), nullptr);
    // The watch lives as long as the view: the view's signal handlers are its only users.
    auto* watch = new NavigationWatch { std::move(hook), {} };
    g_object_set_data_full(G_OBJECT(view), "lumivane-navigation-watch", watch,
        [](gpointer data) { delete static_cast<NavigationWatch*>(data); });
    g_signal_connect(view, "user-message-received", G_CALLBACK(on_user_message), watch);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), watch);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), watch);
}

} // namespace lumivane::shell
