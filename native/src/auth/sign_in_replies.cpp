#include "auth/sign_in_replies.h"

#include "core/strict_json.h"

#include <fmt/format.h>

#include <map>

namespace lumivane::auth {

namespace {

using ordered_json = nlohmann::ordered_json;

// One JSON value (surrounding white space allowed) with the number of times each key of the
// top-level object occurs: the parser itself keeps only the last of repeated keys.
struct TopLevel {
    ordered_json value;
    std::map<std::string, int> key_counts;

    bool repeats(const std::string& key) const
    {
        auto found = key_counts.find(key);
        return found != key_counts.end() && found->second > 1;
    }
};

std::optional<TopLevel> parse_top_level(std::string_view body)
{
    if (nul_byte_error(body))
        return std::nullopt;
    TopLevel top;
    auto count_keys = [&](int depth, ordered_json::parse_event_t event, ordered_json& parsed) {
        if (event == ordered_json::parse_event_t::key && depth == 1)
            ++top.key_counts[parsed.get<std::string>()];
        return true;
    };
    top.value = ordered_json::parse(body.begin(), body.end(), count_keys, false);
    if (top.value.is_discarded() || !top.value.is_object())
        return std::nullopt;
    return top;
}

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
    json["message"] = outcome.message ? ordered_json(*outcome.message) : ordered_json(nullptr);
    json["isSubscribed"] = outcome.is_subscribed;
    return json;
}

bool read_login_body(std::string_view body)
{
    auto parsed = parse_top_level(body);
    if (!parsed || parsed->repeats("isSubscribed"))
        return false;
    auto found = parsed->value.find("isSubscribed");
    return found != parsed->value.end() && found->is_boolean() && found->get<bool>();
}

std::optional<std::string> read_validation_message(std::string_view body)
{
    auto parsed = parse_top_level(body);
    if (!parsed || parsed->repeats("message") || parsed->repeats("errors"))
        return std::nullopt;
    const auto& object = parsed->value;

    std::optional<std::string> message;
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
        break;
    }
    case 429:
        return "Too many attempts. Please wait a moment and try again.";
    default:
        break;
    }
    if (request == SignInRequest::SendCode)
        return fmt::format("Could not send the code (HTTP {}).", status);
    return fmt::format("Sign-in failed (HTTP {}).", status);
}

} // namespace lumivane::auth
