// One reply body through the login body's reader (LoginBody).
//
// Checked against the plain JSON reader: "isSubscribed" given twice at the top, and a body
// that is no JSON object, give no subscription; otherwise the subscription is the
// document's "isSubscribed" when that is true.

#include "auth/sign_in_replies.h"
#include "support/fuzz_support.h"
#include "support/json_oracle.h"

using namespace lumivane;
using lumivane::fuzz::as_text;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    auto body = as_text(data, size);
    auto reading = fuzz::read_plain(body, { "isSubscribed" });
    const auto& document = reading.document;
    bool subscribed = reading.is_json() && document.is_object() && !reading.repeats_at_top("isSubscribed")
        && document.contains("isSubscribed") && document["isSubscribed"].is_boolean() && document["isSubscribed"].get<bool>();
    FUZZ_CHECK(auth::read_login_body(body) == subscribed);
    return 0;
}
