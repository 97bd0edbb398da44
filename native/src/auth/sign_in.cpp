#include "auth/sign_in.h"

#include "auth/cookie_jar_file.h"
#include "auth/service_requests.h"

#include <nlohmann/json.hpp>

#include <initializer_list>
#include <utility>

namespace lumivane::auth {

namespace {

// nlohmann::json keeps object keys sorted, which is the order the service is sent.
// Texts that are not valid UTF-8 cannot come from a page, but would throw in dump():
// they are written with U+FFFD instead.
std::string compact_body(std::initializer_list<std::pair<const char*, std::string_view>> members)
{
    nlohmann::json body = nlohmann::json::object();
    for (const auto& [key, value] : members)
        body[key] = std::string(value);
    return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The bodies that the replies are read for: a sign-in's 200 (for "isSubscribed") and every
// 422 (for the validation message). Every other body is dropped unread.
constexpr auto SIGN_IN_BODIES = http::ReplyBody::of_statuses({ 200, 422 });
constexpr auto SEND_CODE_BODIES = http::ReplyBody::of_statuses({ 422 });

// The final reply to the POST, or the failure text when it was not sent or no reply came.
Result<http::Response> post_sign_in(HttpSession& session, std::string_view path, std::string body, http::ReplyBody read_for)
{
    auto token = ensure_xsrf_token(session);
    if (!token)
        return Error(std::string(NO_SECURE_SESSION));
    auto reply = session.client.send(sign_in_request(path, *token, std::move(body)).reply_body(read_for));
    if (reply.is_error())
        return Error(network_error(reply.error().message()));
    return reply;
}

// A body that broke off says nothing: the readers then answer as for any unreadable body.
std::string_view readable_body(const http::Response& response)
{
    return response.body.is_error() ? std::string_view() : std::string_view(response.body.value());
}

AuthOutcome sign_in(HttpSession& session, SignInRequest kind, std::string_view path, std::string body)
{
    auto reply = post_sign_in(session, path, std::move(body), SIGN_IN_BODIES);
    if (reply.is_error())
        return auth_failure(reply.error().message());
    const auto& response = reply.value();
    if (response.status != 200)
        return auth_failure(failure_for_status(kind, response.status, readable_body(response)));
    bool is_subscribed = read_login_body(readable_body(response));
    save_cookie_jar(session);
    return auth_success(is_subscribed);
}

} // namespace

std::string password_body(std::string_view email, std::string_view password)
{
    return compact_body({ { "email", email }, { "password", password } });
}

std::string code_body(std::string_view email, std::string_view code)
{
    return compact_body({ { "email", email }, { "code", code } });
}

std::string send_code_body(std::string_view email)
{
    return compact_body({ { "email", email } });
}

AuthOutcome sign_in_with_password(HttpSession& session, std::string_view email, std::string_view password)
{
    return sign_in(session, SignInRequest::Password, SIGN_IN_PATH, password_body(email, password));
}

AuthOutcome sign_in_with_code(HttpSession& session, std::string_view email, std::string_view code)
{
    return sign_in(session, SignInRequest::Code, VERIFY_CODE_PATH, code_body(email, code));
}

Result<void> request_sign_in_code(HttpSession& session, std::string_view email)
{
    auto reply = TRY(post_sign_in(session, SEND_CODE_PATH, send_code_body(email), SEND_CODE_BODIES));
    if (reply.status != 200)
        return Error(failure_for_status(SignInRequest::SendCode, reply.status, readable_body(reply)));
    return {};
}

} // namespace lumivane::auth
