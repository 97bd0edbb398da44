// "cookies.json" content read as the loader reads it, without files: plain JSON text, the
// sealed form opened with the user's key, or neither; the input's first byte picks the
// form (see fuzz::jar_content). The cookies read are then written as a save writes them,
// sealed, and read again.
//
// Checked: a damaged seal never opens and nothing sealed with another key is read; a seal
// hides nothing, so the sealed text reads as the text itself does, and plain text reads
// as the text reader reads it (for inputs of even length); a text read gives exactly its
// unexpired records as a plain JSON reading sees them (fuzz::read_jar_plainly), and a text
// of well-formed records is refused only for a repeated key or a raw cookie that does not
// read (for inputs of even length); content that is neither form is refused as foreign;
// filed in a jar, the records keep one cookie per domain, path and name; and the saved
// form of the jar reads back as its lasting cookies.

#include "auth/cookie_jar_file.h"
#include "auth/cookie_protection.h"
#include "auth/stored_cookie.h"
#include "http/cookie_store.h"
#include "support/cookie_checks.h"
#include "support/cookie_jar_inputs.h"
#include "support/fuzz_support.h"
#include "support/jar_reading.h"

#include <algorithm>

using namespace lumivane;
using lumivane::fuzz::as_text;
using Cookies = std::vector<http::Cookie>;

namespace {

// Whether a cookie's text is one a user agent ignores whole (RFC 6265bis, 5.6): it holds a
// control character other than the tab, or the pair before the first ";" has, once spaces
// and tabs around each part are taken off, neither a name nor a value, or the two together
// are longer than 4096 bytes.
bool is_ignored_cookie_text(std::string_view raw)
{
    for (char c : raw) {
        auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && byte != 0x09) || byte == 0x7F)
            return true;
    }
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    auto trimmed = [&](std::string_view part) {
        while (!part.empty() && blank(part.front()))
            part.remove_prefix(1);
        while (!part.empty() && blank(part.back()))
            part.remove_suffix(1);
        return part;
    };
    std::string_view pair = raw.substr(0, raw.find(';'));
    size_t equals = pair.find('=');
    std::string_view name = equals == std::string_view::npos ? std::string_view() : trimmed(pair.substr(0, equals));
    std::string_view value = trimmed(equals == std::string_view::npos ? pair : pair.substr(equals + 1));
    return (name.empty() && value.empty()) || name.size() + value.size() > 4096;
}

// What the text reader gave for a text is what the plain reading of it holds: every record
// that has not expired, one cookie for each, in order; and a text of well-formed records
// that reads plainly is refused only for a key given twice or a raw cookie that does not
// read.
void check_reads_plainly(std::string_view text, const Result<Cookies>& read, bool check_refusal)
{
    // A refusal is checked for inputs of even length only: most inputs are refused, and
    // half of them are enough for that check.
    if (read.is_error() && !check_refusal)
        return;
    auto plain = fuzz::read_jar_plainly(text, fuzz::fixed_now());
    if (!read.is_error()) {
        FUZZ_CHECK_DETAIL(plain.records, "a text of no well-formed records was read");
        fuzz::check_cookies_are_records(read.value(), *plain.records);
        return;
    }
    if (!plain.records)
        return;
    // Only a text of well-formed records is read again to learn whether a key repeats.
    if (fuzz::read_jar_plainly(text, fuzz::fixed_now(), fuzz::Repeats::Anywhere).any_repeat)
        return;
    bool all_read = std::all_of(plain.raw_cookies.begin(), plain.raw_cookies.end(),
        [](const auto& raw) { return !is_ignored_cookie_text(raw); });
    FUZZ_CHECK_DETAIL(!all_read, read.error().message());
}

void check_same_reading(const Result<Cookies>& read, const Result<Cookies>& expected)
{
    FUZZ_CHECK(read.is_error() == expected.is_error());
    if (expected.is_error()) {
        FUZZ_CHECK_DETAIL(read.error().message() == expected.error().message(), read.error().message());
        return;
    }
    FUZZ_CHECK(read.value().size() == expected.value().size());
    for (size_t i = 0; i < read.value().size(); ++i) {
        auto a = auth::to_stored_cookie(read.value()[i]);
        auto b = auth::to_stored_cookie(expected.value()[i]);
        FUZZ_CHECK(a.raw_cookie == b.raw_cookie && a.path == b.path && a.path_from_attribute == b.path_from_attribute
            && a.domain_kind == b.domain_kind && a.domain == b.domain && a.expires == b.expires);
    }
}

void check_saved_form_reads_back(const Cookies& read)
{
    http::CookieList jar;
    for (const auto& cookie : read)
        jar.insert(cookie);
    FUZZ_CHECK(jar.size() == fuzz::distinct_filings(read));

    auto sealed = auth::protect(auth::cookie_jar_text(jar.all(), fuzz::fixed_now()), fuzz::FixedKeyStore::key());
    FUZZ_CHECK(!sealed.is_error());
    fuzz::FixedKeyStore key_store;
    auto reloaded = auth::read_cookie_jar_content(sealed.release_value(), { &key_store }, fuzz::fixed_now());
    FUZZ_CHECK_DETAIL(!reloaded.is_error(), reloaded.error().message());
    auto kept = fuzz::lasting(jar.all());
    FUZZ_CHECK(reloaded.value().size() == kept.size());
    for (size_t i = 0; i < kept.size(); ++i)
        fuzz::check_same_after_reload(kept[i], reloaded.value()[i]);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    auto [form, rest, content] = fuzz::jar_content(as_text(data, size));
    fuzz::FixedKeyStore key_store;
    auto read = auth::read_cookie_jar_content(content, { &key_store }, fuzz::fixed_now());

    switch (form) {
    case 'T':
        FUZZ_CHECK_DETAIL(read.is_error(), "a damaged seal was opened");
        return 0;
    case 'S':
        check_same_reading(read, auth::read_cookie_jar_text(rest, fuzz::fixed_now()));
        check_reads_plainly(rest, read, size % 2 == 0);
        break;
    default:
        // Plain text goes to the text reader as it stands, so reading it a second time only
        // checks that pass; every other input of that form is enough for it.
        if (auth::is_plain_json(content)) {
            check_reads_plainly(content, read, size % 2 == 0);
            if (size % 2 == 0)
                check_same_reading(read, auth::read_cookie_jar_text(content, fuzz::fixed_now()));
        } else if (!auth::is_protected(content))
            FUZZ_CHECK(read.is_error() && read.error().message() == auth::FOREIGN_CONTENT);
        else
            FUZZ_CHECK_DETAIL(read.is_error(), "content sealed with no key of ours was opened");
        break;
    }
    if (!read.is_error())
        check_saved_form_reads_back(read.value());
    return 0;
}
