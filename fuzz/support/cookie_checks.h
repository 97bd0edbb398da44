#pragma once

// Properties of cookies that have been written out and read back, shared by the cookie
// store's and the cookie jar file's targets.

#include "http/cookie.h"

namespace lumivane::fuzz {

// `read` is `written` as parse_set_cookie reads it back from raw_cookie(written): the same
// in every attribute, and Secure where raw_cookie promises it (Partitioned, SameSite=None).
// The Domain attribute's text only has to stay present or absent: once the store has filed
// a cookie nothing reads that text again, and a value such as "..a" loses a second dot.
void check_reads_back_as(const http::SetCookie& written, const http::SetCookie& read);

// `read` is `written` after a save and a load: filed under the same domain and path, with
// the same expiry, and received as check_reads_back_as says.
void check_same_after_reload(const http::Cookie& written, const http::Cookie& read);

} // namespace lumivane::fuzz
