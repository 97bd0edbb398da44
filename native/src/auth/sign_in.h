#pragma once

// The three sign-in requests: password, asking for an e-mailed code, and the code itself.
// Each makes sure the session has an anti-forgery token first (priming it when the jar has
// none) and sends nothing when it still has none afterwards.

#include "auth/sign_in_replies.h"
#include "core/result.h"
#include "state/http_session.h"

#include <string>
#include <string_view>

namespace lumivane::auth {

// The compact JSON bodies, keys in byte order whatever order they are given in.
std::string password_body(std::string_view email, std::string_view password);
std::string code_body(std::string_view email, std::string_view code);
std::string send_code_body(std::string_view email);

// A 200 reply saves the cookie jar before the outcome is answered.
AuthOutcome sign_in_with_password(HttpSession& session, std::string_view email, std::string_view password);
AuthOutcome sign_in_with_code(HttpSession& session, std::string_view email, std::string_view code);

// A 200 reply counts as sent whatever its body holds; the jar is not saved.
Result<void> request_sign_in_code(HttpSession& session, std::string_view email);

} // namespace lumivane::auth
