#include "auth/reply_members.h"

#include "core/strict_json.h"

#include <functional>

namespace lumivane::auth {

std::optional<WatchedMembers> read_watched_members(std::string_view body, std::initializer_list<std::string_view> watched)
{
    using Json = nlohmann::ordered_json;
    if (nul_byte_error(body))
        return std::nullopt;
    WatchedMembers members;
    // Bit i stands for the i-th watched key, set once it has been seen.
    unsigned seen = 0;
    auto watch_keys = [&](int depth, Json::parse_event_t event, Json& parsed) {
        if (event != Json::parse_event_t::key || depth != 1)
            return true;
        const auto& key = parsed.get_ref<const std::string&>();
        unsigned bit = 1;
        for (auto name : watched) {
            if (key == name) {
                members.repeats_watched = members.repeats_watched || (seen & bit) != 0;
                seen |= bit;
                return true;
            }
            bit <<= 1;
        }
        return false;
    };
    // The reader of Json::parse(body, callback, false), driven through sax_parse: after an
    // error, parse() reads one more token and, unless the body ends there, builds a second
    // error text that nobody reads; sax_parse stops at the first. The callback goes through
    // a reference, which fits in std::function's own storage; the lambda would not.
    nlohmann::detail::json_sax_dom_callback_parser<Json> builder(members.object, std::ref(watch_keys), false);
    if (!Json::sax_parse(body.begin(), body.end(), &builder) || builder.is_errored() || !members.object.is_object())
        return std::nullopt;
    return members;
}

} // namespace lumivane::auth
