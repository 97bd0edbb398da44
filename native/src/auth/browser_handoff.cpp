#include "auth/browser_handoff.h"

#include "auth/handoff_token.h"
#include "auth/service_requests.h"
#include "auth/sign_in_replies.h"
#include "runtime/logging.h"

#include <fmt/format.h>

#include <string>

namespace lumivane::auth {

Result<std::string> fetch_handoff_token(HttpSession& session)
{
    auto reply = session.client.send(handoff_request(xsrf_token(session).value_or("")));
    if (reply.is_error())
        return Error(network_error(reply.error().message()));
    if (!reply.value().is_success())
        return Error(fmt::format("Handoff refused: HTTP {}", reply.value().status));
    const auto& body = reply.value().body;
    if (body.is_error())
        return body.error();
    auto token = TRY(read_handoff_body(body.value()));
    if (!token)
        return Error("Handoff response had no token.");
    return std::move(*token);
}

namespace {

// An opener's error text may quote the URL it was given; the token never reaches the log.
std::string without_token(std::string text, const std::string& token)
{
    for (const auto& secret : { form_encode(token), token }) {
        if (secret.empty())
            continue;
        for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3))
            text.replace(at, secret.size(), "***");
    }
    return text;
}

} // namespace

void hand_off_to_browser(const AppHandle& app, const std::string& url)
{
    AppState& state = *app.state;
    // Taken before the sign-in check: a token that arrives after a sign-out belongs to the
    // ended session and never leaves the application.
    auto session = state.session_epoch.current();
    std::string token;
    if (is_signed_in(state)) {
        auto fetched = fetch_handoff_token(*state.http_session);
        if (fetched.is_error())
            log::warn(log::ROOT, "[nav] no handoff token ({}); opening signed out", fetched.error().message());
        else
            token = fetched.release_value();
    }
    // The warning names the URL as the page asked for it, never the one with the token.
    auto open = [&](const std::string& target, const std::string& secret) {
        app.shell->open_with_default_handler(target, [url, secret](Result<void> opened) {
            if (opened.is_error())
                log::warn(log::ROOT, "[nav] could not open {} externally: {}", url, without_token(opened.error().message(), secret));
        });
    };
    if (token.empty()) {
        open(url, token);
        return;
    }
    // A sign-out waits for the opening to be asked for, so none with the token follows one.
    bool handed = state.session_epoch.run_if_current(session, [&] { open(with_access_token(url, token), token); });
    if (!handed) {
        log::info(log::ROOT, "[nav] signed out while the handoff token was fetched; opening {} signed out", url);
        open(url, std::string());
    }
}

} // namespace lumivane::auth
