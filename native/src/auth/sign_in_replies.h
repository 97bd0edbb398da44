#pragma once

// How the service's replies to the three sign-in requests are read: the bodies of a 200 and
// a 422 reply, and the ladder that turns a status into the one message the page shows.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace lumivane::auth {

struct AuthOutcome {
    bool ok { false };
    std::optional<std::string> message;
    bool is_subscribed { false };
};

AuthOutcome auth_failure(std::string message);
AuthOutcome auth_success(bool is_subscribed);

// {"ok":…,"message":…,"isSubscribed":…} in this order; "message" null when absent.
nlohmann::ordered_json to_json(const AuthOutcome& outcome);

// "isSubscribed" of a 200 reply; false when the body is not one JSON object, the key is
// repeated or its value is not a boolean.
bool read_login_body(std::string_view body);

// The message of a 422 reply: the first text of the first field of "errors" (in the reply's
// order), else "message"; nothing when the body does not read as such an object.
std::optional<std::string> read_validation_message(std::string_view body);

enum class SignInRequest { Password, Code, SendCode };

inline constexpr std::string_view NO_SECURE_SESSION
    = "Could not establish a secure session. Check your internet connection.";

std::string network_error(std::string_view client_error);

// The failure text for a final reply other than 200; reads the body only for 422.
std::string failure_for_status(SignInRequest request, long status, std::string_view body);

} // namespace lumivane::auth
