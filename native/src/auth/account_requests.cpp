/*
 * Sends the account check and the sign-out notice through the session's client, and judges only
 * the check's reply.
 */
#include "auth/account_requests.h"

#include "auth/service_requests.h"

namespace lumivane::auth {

bool probe_account(HttpSession& session)
{
    auto reply = session.client.send(account_check_request());
    return !reply.is_error() && reply.value().status == 200;
}

void post_logout(HttpSession& session)
{
    (void)session.client.send(sign_out_request(xsrf_token(session).value_or("")));
}

} // namespace lumivane::auth
