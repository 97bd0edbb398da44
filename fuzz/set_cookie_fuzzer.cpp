// One Set-Cookie field (the input after its first byte) received from one reply URL (the
// first byte, see fuzz::reply_url) into an empty cookie store, then the cookies of that URL
// and of one other looked up. Sequences of replies and lookups are cookie_store's job.
//
// Checked: the field's Set-Cookie form (raw_cookie) reads back as the same cookie; the reply
// adds only a cookie its own URL could set, never one on a public suffix, and keeps the
// promises of the name prefixes; each lookup answers what may go to that URL and no more.

#include "support/cookie_checks.h"
#include "support/cookie_jar_inputs.h"
#include "support/cookie_store_checks.h"
#include "support/fuzz_support.h"

using namespace lumivane;
using lumivane::fuzz::as_text;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    auto input = as_text(data, size);
    if (input.empty())
        return 0;
    const Url& url = fuzz::reply_url(static_cast<unsigned char>(input.front()));
    auto field = input.substr(1);
    if (auto parsed = http::parse_set_cookie(field); !parsed.is_error()) {
        auto again = http::parse_set_cookie(http::raw_cookie(parsed.value()));
        FUZZ_CHECK_DETAIL(!again.is_error(), http::raw_cookie(parsed.value()));
        fuzz::check_reads_back_as(parsed.value(), again.value());
    }

    http::CookieStore store(fuzz::fixed_now);
    store.store_response_cookies(url, { field });
    fuzz::Holding held;
    held.take(store);
    fuzz::check_reply_changed_only_its_own({}, held, url);
    fuzz::check_lookup(store, url);
    // One more URL, another host as a rule, picked by the field's length.
    fuzz::check_lookup(store, fuzz::reply_url(static_cast<unsigned char>(input.front() + 1 + field.size() % 9)));
    return 0;
}
