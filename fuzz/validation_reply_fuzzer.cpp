// One 422 reply body through the validation text's reader (ValidationBody) and, for every
// other body, through the failure text a 422 gives one of the three sign-in requests,
// chosen by the body's length.
//
// Checked against the plain JSON reader: "message" or "errors" given twice at the top, a
// body that is no JSON object, a message that is not a string, errors that are not lists
// of strings by field: no text, and the failure is the request's own; otherwise the text
// is the first field's first error, or the message when that field has none.

#include "auth/sign_in_replies.h"
#include "support/fuzz_support.h"
#include "support/json_oracle.h"

#include <array>

using namespace lumivane;
using lumivane::fuzz::as_text;
using Json = nlohmann::ordered_json;

namespace {

constexpr std::array REQUESTS = { auth::SignInRequest::Password, auth::SignInRequest::Code, auth::SignInRequest::SendCode };

// The text a 422 reply's body gives under the rules, read from the whole document.
std::optional<std::string> validation_message(const Json& body)
{
    std::optional<std::string> message;
    if (body.contains("message") && !body["message"].is_null()) {
        if (!body["message"].is_string())
            return std::nullopt;
        message = body["message"].get<std::string>();
    }
    if (!body.contains("errors") || body["errors"].is_null())
        return message;
    const Json& errors = body["errors"];
    if (!errors.is_object())
        return std::nullopt;
    for (const auto& [field, texts] : errors.items()) {
        if (!texts.is_array())
            return std::nullopt;
        for (const auto& text : texts) {
            if (!text.is_string())
                return std::nullopt;
        }
    }
    if (errors.empty() || errors.front().empty())
        return message;
    return errors.front().front().get<std::string>();
}

// The failure text of a request whose 422 reply gives no validation text.
std::string_view own_failure(auth::SignInRequest request)
{
    switch (request) {
    case auth::SignInRequest::Password:
        return "Invalid credentials.";
    case auth::SignInRequest::Code:
        return "That code is invalid or has expired.";
    case auth::SignInRequest::SendCode:
        return "Enter a valid email address.";
    }
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    auto body = as_text(data, size);
    auto reading = fuzz::read_plain(body, { "message", "errors" });
    std::optional<std::string> message;
    if (reading.is_json() && reading.document.is_object() && !reading.repeats_at_top("message") && !reading.repeats_at_top("errors"))
        message = validation_message(reading.document);
    FUZZ_CHECK(auth::read_validation_message(body) == message);

    if (size % 2 == 0)
        return 0;
    auto request = REQUESTS[size / 2 % REQUESTS.size()];
    auto text = auth::failure_for_status(request, 422, body);
    FUZZ_CHECK(text == (message ? *message : own_failure(request)));
    return 0;
}
