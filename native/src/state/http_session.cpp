/*
 * Builds the shared HTTP session around one cookie jar, which both the client and the session
 * hold.
 */
#include "state/http_session.h"

#include "config/origins.h"

namespace lumivane {

HttpSession::HttpSession(http::HttpClient client_, std::shared_ptr<http::CookieStore> cookie_jar_)
    : client(std::move(client_))
    , cookie_jar(std::move(cookie_jar_))
{
}

Result<std::shared_ptr<HttpSession>> HttpSession::create(std::shared_ptr<http::CookieStore> jar)
{
    // If the client cannot be created, TRY returns its error and no session is made.
    auto client = TRY(http::HttpClient::create(jar, std::string(config::USER_AGENT)));
    return std::make_shared<HttpSession>(std::move(client), std::move(jar));
}

} // namespace lumivane
