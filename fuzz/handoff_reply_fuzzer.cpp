// One reply body through the hand-off token's reader (HandoffBody).
//
// Checked against the plain JSON reader: "accessToken" given twice at the top, a body that
// is no JSON object and a token that is not a string are decoding errors; an absent or null
// token is no token; otherwise the token is the document's.

#include "auth/handoff_token.h"
#include "http/response.h"
#include "support/fuzz_support.h"
#include "support/json_oracle.h"

using namespace lumivane;
using lumivane::fuzz::as_text;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    auto body = as_text(data, size);
    auto reading = fuzz::read_plain(body, { "accessToken" });
    auto token = auth::read_handoff_body(body);
    auto expected = fuzz::expected_optional_text(reading, "accessToken");
    if (!expected)
        FUZZ_CHECK(token.is_error() && token.error().message() == http::DECODE_ERROR);
    else
        FUZZ_CHECK(!token.is_error() && token.value() == *expected);
    return 0;
}
