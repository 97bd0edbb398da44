// One reply body through the upload's reader (UploadBody).
//
// Checked against the plain JSON reader: "uuid" given twice at the top, a body that is no
// JSON object and a uuid that is not a string are decoding errors; an absent or null uuid
// is none; otherwise the uuid is the document's, whatever else the body repeats.

#include "auth/upload.h"
#include "support/fuzz_support.h"
#include "support/json_oracle.h"

using namespace lumivane;
using lumivane::fuzz::as_text;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    auto [response, reading] = fuzz::read_reply(as_text(data, size), { "uuid" });
    auto upload = auth::read_upload_body(response);
    auto expected = fuzz::expected_optional_text(reading, "uuid");
    if (!expected)
        FUZZ_CHECK(upload.is_error() && upload.error().message() == http::DECODE_ERROR);
    else
        FUZZ_CHECK(!upload.is_error() && upload.value().uuid == *expected);
    return 0;
}
