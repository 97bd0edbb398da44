// The anti-forgery token: the "XSRF-TOKEN" cookie's value as the service sets it, decoded
// (percent escapes, then UTF-8 repair) and sent back as a request header.
//
// Checked: the decoded token is valid UTF-8 and undoes the segment encoder; a token that is
// not a valid header value never reaches a header: a decorated request fails, the sign-in
// header set sends it empty; for inputs of even length, the token read from the jar is the
// decoded value of the cookie the jar holds.

#include "auth/service_requests.h"
#include "config/origins.h"
#include "core/percent_encoding.h"
#include "core/url.h"
#include "core/utf8.h"
#include "http/headers.h"
#include "support/fuzz_support.h"

using namespace lumivane;
using lumivane::fuzz::as_text;

namespace {

HttpSession& session()
{
    static const auto created = HttpSession::create().release_value();
    return *created;
}

const Url& service_root()
{
    static const Url root = Url::parse(config::BASE_URL()).release_value();
    return root;
}

void check_headers_carry(const std::string& token)
{
    bool sendable = http::is_valid_header_value(token);
    auto request = auth::with_xsrf(http::Request::get(auth::service_url("/logout")), token);
    FUZZ_CHECK(request.failure().has_value() == !sendable);
    if (sendable)
        FUZZ_CHECK(request.header_list().get(auth::XSRF_HEADER) == token);

    auto sign_in = auth::sign_in_headers(token);
    FUZZ_CHECK(sign_in.get(auth::XSRF_HEADER) == (sendable ? token : std::string()));
    // The token's own validity is known; only other values need a scan.
    for (const auto& field : sign_in)
        FUZZ_CHECK(field.value == token ? sendable : http::is_valid_header_value(field.value));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    auto value = as_text(data, size);
    auto decoded = auth::decode_xsrf_value(value);
    FUZZ_CHECK(utf8::is_valid(decoded));
    auto repaired = utf8::make_valid(value);
    FUZZ_CHECK(auth::decode_xsrf_value(percent_encode_segment(value)) == repaired);
    if (value.find('%') == std::string_view::npos)
        FUZZ_CHECK(decoded == repaired);
    check_headers_carry(decoded);
    // The trip through the jar costs more than the decoding; every other input takes it.
    if (size % 2 == 1)
        return 0;

    auto& jar = *session().cookie_jar;
    jar.clear();
    const auto& root = service_root();
    std::string field;
    field.reserve(auth::XSRF_COOKIE.size() + 1 + value.size());
    field.append(auth::XSRF_COOKIE).append("=").append(value);
    jar.store_response_cookies(root, { field });
    std::optional<std::string> expected;
    for (const auto& cookie : jar.cookies_for(root)) {
        if (cookie.name() == auth::XSRF_COOKIE) {
            expected = auth::decode_xsrf_value(cookie.value());
            break;
        }
    }
    FUZZ_CHECK(auth::xsrf_token(session()) == expected);
    return 0;
}
