/*
 * Carries a one-time access token from the service's hand-off reply into a URL for the system
 * browser. read_handoff_body takes the token from the reply's JSON through read_watched_members,
 * and with_access_token then appends it, form-encoded, to the URL's query.
 */
#include "auth/handoff_token.h"

#include "auth/reply_members.h"

namespace lumivane::auth {

std::string form_encode(std::string_view text)
{
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        // The byte is compared as unsigned, so every byte at 0x80 and above is escaped; UTF-8 text
        // never passes through as it is.
        bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9')
            || byte == '*' || byte == '-' || byte == '.' || byte == '_';
        if (plain) {
            out += c;
        } else if (byte == ' ') {
            out += '+';
        } else {
            out += '%';
            // High nibble first: byte 0xC3 becomes "%C3", and "/" (0x2F) becomes "%2F".
            out += HEX[byte >> 4];
            out += HEX[byte & 0x0F];
        }
    }
    return out;
}

Result<std::optional<std::string>> read_handoff_body(std::string_view body)
{
    // Made only for a body that fails, where it is needed.
    auto decoding_failure = [] { return Error("error decoding response body"); };
    auto members = read_watched_members(body, { "accessToken" });
    // A repeated "accessToken" is refused rather than taking the parser's last value.
    if (!members || members->repeats_watched)
        return decoding_failure();
    const auto& value = members->object;
    auto found = value.find("accessToken");
    if (found == value.end() || found->is_null())
        return std::optional<std::string>();
    if (!found->is_string())
        return decoding_failure();
    return std::optional<std::string>(found->get<std::string>());
}

std::string with_access_token(std::string_view url, std::string_view token)
{
    std::string_view fragment;
    if (auto hash = url.find('#'); hash != std::string_view::npos) {
        // The fragment keeps its "#" and goes back after the new pair.
        fragment = url.substr(hash);
        url = url.substr(0, hash);
    }
    std::string out(url);
    auto question = url.find('?');
    // A query that is just "?" takes no separator: "/p?" becomes "/p?accessToken=…", while
    // "/p?a=1" becomes "/p?a=1&accessToken=…".
    if (question == std::string_view::npos)
        out += '?';
    else if (question + 1 < url.size())
        out += '&';
    out += "accessToken=";
    out += form_encode(token);
    out += fragment;
    return out;
}

} // namespace lumivane::auth
