// Set-Cookie fields as replies from a handful of URLs deliver them, into one cookie store
// that is asked for the cookies of each URL along the way. Each input line is one step:
//
//   "<u><field>"   the Set-Cookie field received from reply URL u (see fuzz::reply_url),
//                  then a lookup for that URL
//   "<u>"          a lookup for reply URL u
//   "@<url>"       a lookup for any URL text
//
// Checked: a field's Set-Cookie form (raw_cookie) reads back as the same cookie; a reply
// adds, changes or deletes only cookies its own URL could set; the store never holds two
// cookies of one domain, path and name, nor one on a public suffix, and keeps the promises
// of the "__Secure-" and "__Host-" prefixes; a lookup answers every unexpired cookie for
// that host, path and scheme and no other, longest path first.

#include "support/cookie_checks.h"
#include "support/cookie_jar_inputs.h"
#include "support/cookie_store_checks.h"
#include "support/fuzz_support.h"

#include <utility>

using namespace lumivane;
using lumivane::fuzz::as_text;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    http::CookieStore store(fuzz::fixed_now);
    // The store's holdings before and after each step; the older one's buffers take the next.
    fuzz::Holding before;
    fuzz::Holding held;
    for (auto line : fuzz::split(as_text(data, size), '\n')) {
        if (line.empty())
            continue;
        if (line.front() == '@') {
            if (auto url = Url::parse(line.substr(1)); !url.is_error())
                fuzz::check_lookup(store, url.value());
            continue;
        }
        const Url& url = fuzz::reply_url(static_cast<unsigned char>(line.front()));
        if (line.size() > 1) {
            auto field = line.substr(1);
            if (auto parsed = http::parse_set_cookie(field); !parsed.is_error()) {
                auto again = http::parse_set_cookie(http::raw_cookie(parsed.value()));
                FUZZ_CHECK_DETAIL(!again.is_error(), http::raw_cookie(parsed.value()));
                fuzz::check_reads_back_as(parsed.value(), again.value());
            }
            store.store_response_cookies(url, { field });
            std::swap(before, held);
            held.take(store);
            fuzz::check_reply_changed_only_its_own(before, held, url);
        }
        fuzz::check_lookup(store, url);
    }
    return 0;
}
