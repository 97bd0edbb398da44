// One reply body through every reader of the service's replies: the sign-in bodies
// (LoginBody, ValidationBody and the 422 failure text), the hand-off token (HandoffBody),
// the upload's uuid (UploadBody) and the recent documents (RecentDocumentsBody), with the
// JSON reader of the last two, and the strict reader of the application's own files.
//
// Checked against the plain JSON reader, which keeps a repeated key at its first place
// with its last value: the upload and the recent documents answer what that reading says,
// unless their one member ("uuid", "documents") is given twice at the top; where the body
// is strict JSON (no key twice in any object), every reader answers what the document
// says under its rules; where it is no JSON at all, every reader refuses it.

#include "auth/handoff_token.h"
#include "auth/sign_in_replies.h"
#include "auth/upload.h"
#include "core/strict_json.h"
#include "folders/recent_documents.h"
#include "support/fuzz_support.h"

#include <set>

using namespace lumivane;
using lumivane::fuzz::as_text;
using Json = nlohmann::ordered_json;

namespace {

constexpr auth::SignInRequest REQUESTS[] = { auth::SignInRequest::Password, auth::SignInRequest::Code, auth::SignInRequest::SendCode };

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

// A member that must be a string when present and not null.
enum class Member { Absent, Text, WrongType };
Member optional_text(const Json& body, const char* key)
{
    if (!body.contains(key) || body[key].is_null())
        return Member::Absent;
    return body[key].is_string() ? Member::Text : Member::WrongType;
}

// The keys given more than once in a top-level object.
std::set<std::string> repeated_top_level_keys(std::string_view text)
{
    std::set<std::string> seen;
    std::set<std::string> repeated;
    auto count = [&](int depth, Json::parse_event_t event, Json& parsed) {
        if (event == Json::parse_event_t::key && depth == 1 && !seen.insert(parsed.get<std::string>()).second)
            repeated.insert(parsed.get<std::string>());
        return true;
    };
    (void)Json::parse(text.begin(), text.end(), count, false);
    return repeated;
}

void check_sign_in_and_handoff_readers(const Json& body, const http::Response& response)
{
    const std::string& body_text = response.body.value();
    auto subscribed = body.contains("isSubscribed") && body["isSubscribed"].is_boolean() && body["isSubscribed"].get<bool>();
    FUZZ_CHECK(auth::read_login_body(body_text) == subscribed);

    auto message = validation_message(body);
    FUZZ_CHECK(auth::read_validation_message(body_text) == message);
    for (auto request : REQUESTS) {
        auto text = auth::failure_for_status(request, 422, body_text);
        FUZZ_CHECK(message ? text == *message : !text.empty());
    }

    auto token = auth::read_handoff_body(body_text);
    switch (optional_text(body, "accessToken")) {
    case Member::Absent:
        FUZZ_CHECK(!token.is_error() && !token.value());
        break;
    case Member::Text:
        FUZZ_CHECK(!token.is_error() && token.value() == body["accessToken"].get<std::string>());
        break;
    case Member::WrongType:
        FUZZ_CHECK(token.is_error() && token.error().message() == http::DECODE_ERROR);
        break;
    }
}

// The upload and the recent documents refuse only their own member given twice.
void check_reply_readers(const Json& body, const http::Response& response, const std::set<std::string>& repeated)
{
    auto upload = auth::read_upload_body(response);
    if (repeated.contains("uuid")) {
        FUZZ_CHECK(upload.is_error() && upload.error().message() == http::DECODE_ERROR);
    } else {
        switch (optional_text(body, "uuid")) {
        case Member::Absent:
            FUZZ_CHECK(!upload.is_error() && !upload.value().uuid);
            break;
        case Member::Text:
            FUZZ_CHECK(!upload.is_error() && upload.value().uuid == body["uuid"].get<std::string>());
            break;
        case Member::WrongType:
            FUZZ_CHECK(upload.is_error() && upload.error().message() == http::DECODE_ERROR);
            break;
        }
    }

    auto recent = folders::read_recent_documents_body(response);
    if (!repeated.contains("documents") && body.contains("documents") && body["documents"].is_array()) {
        FUZZ_CHECK(!recent.is_error());
        const auto& documents = recent.value().documents;
        FUZZ_CHECK(documents.size() == body["documents"].size());
        for (size_t i = 0; i < documents.size(); ++i)
            FUZZ_CHECK(documents[i].dump() == body["documents"][i].dump());
    } else {
        FUZZ_CHECK(recent.is_error() && recent.error().message() == http::DECODE_ERROR);
    }
}

void check_refused_by_all(const http::Response& response)
{
    const std::string& body_text = response.body.value();
    FUZZ_CHECK(!auth::read_login_body(body_text));
    FUZZ_CHECK(!auth::read_validation_message(body_text));
    FUZZ_CHECK(auth::read_handoff_body(body_text).is_error());
    FUZZ_CHECK(auth::read_upload_body(response).is_error());
    FUZZ_CHECK(folders::read_recent_documents_body(response).is_error());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    http::Response response;
    response.status = 200;
    response.body = std::string(as_text(data, size));

    const std::string& body_text = response.body.value();
    auto strict = parse_strict_json(body_text);
    // The plain reader stops at a NUL byte as if the text ended there; no JSON text holds one.
    auto plain = Json::parse(body_text, nullptr, false);
    if (plain.is_discarded() || body_text.find('\0') != std::string::npos) {
        FUZZ_CHECK(strict.is_error());
        check_refused_by_all(response);
        return 0;
    }
    if (!plain.is_object()) {
        FUZZ_CHECK(strict.is_error() || strict.value() == plain);
        check_refused_by_all(response);
        return 0;
    }
    check_reply_readers(plain, response, repeated_top_level_keys(body_text));
    if (strict.is_error()) {
        // Only a repeated key may separate the two readers.
        FUZZ_CHECK_DETAIL(strict.error().message().starts_with("duplicate field"), strict.error().message());
        return 0;
    }
    FUZZ_CHECK(strict.value() == plain);
    check_sign_in_and_handoff_readers(plain, response);
    return 0;
}
