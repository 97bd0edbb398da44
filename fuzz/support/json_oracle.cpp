#include "support/json_oracle.h"

#include <algorithm>
#include <vector>

namespace lumivane::fuzz {

PlainReading read_plain(std::string_view text, std::initializer_list<std::string_view> watched_top_level_keys, Repeats repeats)
{
    using Json = nlohmann::ordered_json;
    PlainReading reading;
    if (text.find('\0') != std::string_view::npos) {
        reading.document = Json(Json::value_t::discarded);
        return reading;
    }
    // Top-level keys seen so far, and with Repeats::Anywhere the keys seen so far in each
    // object still open, innermost last.
    std::set<std::string, std::less<>> seen_at_top;
    std::vector<std::set<std::string, std::less<>>> open_objects;
    bool anywhere = repeats == Repeats::Anywhere;
    auto watch = [&](int depth, Json::parse_event_t event, Json& parsed) {
        if (event == Json::parse_event_t::key) {
            const auto& key = parsed.get_ref<const std::string&>();
            if (anywhere && !open_objects.back().insert(key).second)
                reading.any_repeat = true;
            bool watched = std::find(watched_top_level_keys.begin(), watched_top_level_keys.end(), key) != watched_top_level_keys.end();
            if (depth == 1 && watched && !seen_at_top.insert(key).second)
                reading.top_level_repeats.insert(key);
        } else if (anywhere && event == Json::parse_event_t::object_start) {
            open_objects.emplace_back();
        } else if (anywhere && event == Json::parse_event_t::object_end) {
            open_objects.pop_back();
        }
        return true;
    };
    reading.document = Json::parse(text.begin(), text.end(), watch, false);
    return reading;
}

Reply read_reply(std::string_view body, std::initializer_list<std::string_view> watched_top_level_keys)
{
    Reply reply;
    reply.response.status = 200;
    reply.response.body = std::string(body);
    reply.reading = read_plain(body, watched_top_level_keys);
    return reply;
}

} // namespace lumivane::fuzz
