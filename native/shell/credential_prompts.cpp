#include "credential_prompts.h"

#include "core/url.h"
#include "runtime/logging.h"

#include <fmt/format.h>

#include <optional>
#include <string>

namespace lumivane::shell {

namespace {

// The authorities whose challenges the user may answer. Empty origins name nothing.
struct TrustedChallengers {
    std::optional<std::string> editor;
    std::optional<std::string> service;
};

// The challenger's authority as decide_navigation writes one: host, and the port when it
// is not the scheme's default.
std::optional<std::string> challenger_of(WebKitAuthenticationRequest* request)
{
    WebKitSecurityOrigin* origin = webkit_authentication_request_get_security_origin(request);
    if (!origin)
        return std::nullopt;
    char* text = webkit_security_origin_to_string(origin);
    webkit_security_origin_unref(origin);
    if (!text)
        return std::nullopt;
    auto authority = parse_authority(text);
    g_free(text);
    return authority;
}

gboolean on_authenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer data)
{
    const auto& trusted = *static_cast<const TrustedChallengers*>(data);
    auto challenger = challenger_of(request);
    if (challenger && (challenger == trusted.editor || challenger == trusted.service))
        return FALSE;
    log::warn(log::ROOT, "[auth] refused the credential request of {} without asking",
        challenger.value_or("an origin without a host"));
    // Going on without credentials shows the challenge's own page, as a cancelled box
    // would; cancelling would leave the frame's load hanging unfinished.
    webkit_authentication_request_authenticate(request, nullptr);
    return TRUE;
}

} // namespace

void refuse_foreign_credential_prompts(WebKitWebView* view, const NavigationOrigins& origins)
{
    auto* trusted = new TrustedChallengers { parse_authority(origins.editor_url), parse_authority(origins.base_url) };
    // The list lives as long as the view: its signal handler is the only user.
    g_signal_connect_data(view, "authenticate", G_CALLBACK(on_authenticate), trusted,
        [](gpointer data, GClosure*) { delete static_cast<TrustedChallengers*>(data); }, GConnectFlags(0));
}

} // namespace lumivane::shell
