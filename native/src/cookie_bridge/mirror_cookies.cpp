/*
 * Turns the jar's cookies into web view cookies and hands them to the main window in one batch.
 * The conversion runs while the jar's lock is held. The batch is finished outside that lock: every
 * cookie gets the one shared domain, then apply_cookies queues the batch.
 */
#include "cookie_bridge/mirror_cookies.h"

#include "config/origins.h"
#include "cookie_bridge/cookie_domain.h"
#include "runtime/logging.h"

#include <vector>

namespace lumivane::cookie_bridge {

WebViewCookie to_webview_cookie(const http::Cookie& cookie)
{
    WebViewCookie converted;
    converted.name = cookie.name();
    converted.value = cookie.value();
    converted.path = cookie.received.path.value_or("/");
    if (cookie.received.expires)
        converted.expires_unix = cookie.received.expires->time_since_epoch().count();
    converted.http_only = cookie.received.http_only;
    converted.secure = cookie.received.secure;
    return converted;
}

void mirror_cookies_to_webview(MainWindow& window, http::CookieStore& jar)
{
    // Only plain copies leave the lambda, so the lock is held just for the conversion and not
    // while the window is called.
    auto batch = jar.with_lock([](const http::CookieList& list) {
        std::vector<WebViewCookie> converted;
        converted.reserve(list.size());
        for (const auto& cookie : list.all())
            converted.push_back(to_webview_cookie(cookie));
        return converted;
    });
    log::info(log::COOKIE_BRIDGE, "[cookie-bridge] mirroring {} cookies to WebView2", batch.size());
    // An empty jar returns here, before the domain is worked out or the window is asked anything.
    if (batch.empty())
        return;

    auto domain = shared_cookie_domain(config::BASE_URL(), config::EDITOR_URL());
    for (auto& cookie : batch)
        cookie.domain = domain;
    // A failure to queue is only logged; the caller is not told and the batch is not retried.
    if (auto queued = window.apply_cookies(std::move(batch)); queued.is_error()) {
        log::warn(log::COOKIE_BRIDGE, "[cookie-bridge] with_webview failed: {}", queued.error().message());
        return;
    }
    log::info(log::COOKIE_BRIDGE, "[cookie-bridge] WebView2 cookies updated");
}

} // namespace lumivane::cookie_bridge
