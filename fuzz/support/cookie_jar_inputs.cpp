/*
 * Supplies what the cookie jar targets hold fixed: a clock that always answers the same moment, a
 * key store with one constant key, the jar content chosen by an input's first byte, and helpers
 * that count distinct filings and keep the cookies a save keeps.
 */
#include "support/cookie_jar_inputs.h"

#include "auth/cookie_protection.h"
#include "support/fuzz_support.h"

#include <algorithm>
#include <chrono>
#include <string_view>
#include <tuple>

namespace lumivane::fuzz {

http::Seconds fixed_now()
{
    using namespace std::chrono;
    return http::Seconds(sys_days(year(2030) / January / 1));
}

const auth::SecretKey& FixedKeyStore::key()
{
    // Built once, on the first call, so every caller gets the same key object.
    static const auth::SecretKey fixed = [] {
        auth::SecretKey::Bytes bytes {};
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<unsigned char>(i * 7 + 1);
        return auth::SecretKey(bytes);
    }();
    return fixed;
}

JarContent jar_content(std::string_view input)
{
    // An empty input gives form '\0' and an empty rest, which takes the as-it-stands branch.
    JarContent made { input.empty() ? '\0' : input.front(), input.empty() ? input : input.substr(1), {} };
    made.content = std::string(made.rest);
    if (made.form != 'S' && made.form != 'T')
        return made;
    auto sealed = auth::protect(made.rest, FixedKeyStore::key());
    FUZZ_CHECK(!sealed.is_error());
    made.content = sealed.release_value();
    auto opened = auth::unprotect(made.content, FixedKeyStore::key());
    FUZZ_CHECK(!opened.is_error() && opened.value() == made.rest);
    if (made.form == 'T') {
        // An empty rest picks position 0. Otherwise a first byte of 'A' (65) gives 65 * 131 =
        // 8515, taken modulo the sealed size. XOR with 0x01 always changes that byte.
        size_t position = made.rest.empty() ? 0 : static_cast<unsigned char>(made.rest.front()) * 131 % made.content.size();
        made.content[position] = static_cast<char>(made.content[position] ^ 0x01);
    }
    return made;
}

size_t distinct_filings(const std::vector<http::Cookie>& cookies)
{
    // Viewed in the cookies and sorted: one allocation, where a set of copies costs several
    // for every cookie.
    std::vector<std::tuple<std::string_view, std::string_view, std::string_view>> keys;
    keys.reserve(cookies.size());
    for (const auto& cookie : cookies)
        keys.emplace_back(cookie.domain, cookie.path, cookie.name());
    std::sort(keys.begin(), keys.end());
    // Sorting puts equal triples next to each other, so unique leaves one of each. Three cookies,
    // two sharing a triple, count 2.
    return static_cast<size_t>(std::unique(keys.begin(), keys.end()) - keys.begin());
}

std::vector<http::Cookie> lasting(const std::vector<http::Cookie>& cookies)
{
    std::vector<http::Cookie> kept;
    for (const auto& cookie : cookies) {
        // Cookies without an expiry are dropped, as are those expiring exactly at fixed_now().
        if (cookie.expiry && *cookie.expiry > fixed_now())
            kept.push_back(cookie);
    }
    return kept;
}

} // namespace lumivane::fuzz
