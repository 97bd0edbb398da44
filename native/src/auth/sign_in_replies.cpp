/*
 * Turns the service's sign-in replies into an AuthOutcome and its JSON form. read_login_body and
 * read_validation_message read only the members they need through read_watched_members and refuse
 * a reply that repeats them. failure_for_status picks a fixed text by status, asking the 422 body
 * first and otherwise falling back by request kind.
 */
#include "auth/sign_in_replies.h"

#include "auth/reply_members.h"

#include <fmt/format.h>

namespace lumivane::auth {

namespace {

using ordered_json = nlohmann::ordered_json;

} // namespace

AuthOutcome auth_failure(std::string message)
{
    return AuthOutcome { false, std::move(message), false };
}

AuthOutcome auth_success(bool is_subscribed)
{
    return AuthOutcome { true, std::nullopt, is_subscribed };
}

ordered_json to_json(const AuthOutcome& outcome)
{
    ordered_json json = ordered_json::object();
    json["ok"] = outcome.ok;
    // A missing message is written as null, so the key is always present.
    json["message"] = outcome.message ? ordered_json(*outcome.message) : ordered_json(nullptr);
    json["isSubscribed"] = outcome.is_subscribed;
    return json;
}

bool read_login_body(std::string_view body)
{
    auto parsed = read_watched_members(body, { "isSubscribed" });
    if (!parsed || parsed->repeats_watched)
        return false;
    auto found = parsed->object.find("isSubscribed");
    // A value that is not a boolean, such as the string "true" or the number 1, counts as not
    // subscribed.
    return found != parsed->object.end() && found->is_boolean() && found->get<bool>();
}

std::optional<std::string> read_validation_message(std::string_view body)
{
    auto parsed = read_watched_members(body, { "message", "errors" });
    if (!parsed || parsed->repeats_watched)
        return std::nullopt;
    const auto& object = parsed->object;

    std::optional<std::string> message;
    // A null "message" is treated like an absent one.
    if (auto found = object.find("message"); found != object.end() && !found->is_null()) {
        if (!found->is_string())
            return std::nullopt;
        message = found->get<std::string>();
    }

    auto errors = object.find("errors");
    if (errors == object.end() || errors->is_null())
        return message;
    if (!errors->is_object())
        return std::nullopt;
    // Every field is checked before any is used: one non-array or non-string entry anywhere makes
    // the whole body unreadable, and the caller falls back to its fixed text.
    for (const auto& [field, texts] : errors->items()) {
        if (!texts.is_array())
            return std::nullopt;
        for (const auto& text : texts) {
            if (!text.is_string())
                return std::nullopt;
        }
    }
    // The first field in the reply's order decides; an empty list there falls back to the
    // overall message without looking at later fields.
    if (!errors->empty() && !errors->begin().value().empty())
        return errors->begin().value().front().get<std::string>();
    // Example: with "errors" {"email":[],"code":["x"]} and "message" "m", the answer is "m"; had
    // "email" been ["e"], it would be "e".
    return message;
}

std::string network_error(std::string_view client_error)
{
    return fmt::format("Network error: {}", client_error);
}

std::string failure_for_status(SignInRequest request, long status, std::string_view body)
{
    switch (status) {
    case 419:
        return "Session expired. Please try again.";
    case 422: {
        // A readable 422 body's own text wins over the fixed texts below, even when that text is
        // empty.
        if (auto message = read_validation_message(body))
            return *message;
        switch (request) {
        case SignInRequest::Password:
            return "Invalid credentials.";
        case SignInRequest::Code:
            return "That code is invalid or has expired.";
        case SignInRequest::SendCode:
            return "Enter a valid email address.";
        }
        // An enum value outside the three falls through to the generic text after the switch.
        break;
    }
    case 429:
        return "Too many attempts. Please wait a moment and try again.";
    default:
        break;
    }
    // Any other status, such as 500, gives "Sign-in failed (HTTP 500)." or, for SendCode, "Could
    // not send the code (HTTP 500).".
    if (request == SignInRequest::SendCode)
        return fmt::format("Could not send the code (HTTP {}).", status);
    return fmt::format("Sign-in failed (HTTP {}).", status);
}

} // namespace lumivane::auth
