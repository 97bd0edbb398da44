#include "support/json_oracle.h"

#include <algorithm>
#include <functional>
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
    // Top-level keys seen so far, and with Repeats::Anywhere the keys of every object still
    // open, innermost last (object_starts holds where each one's keys begin). Flat vectors
    // rather than a set per object: a set costs an allocation for every key it holds.
    std::vector<std::string> seen_at_top;
    std::vector<std::string> open_keys;
    std::vector<size_t> object_starts;
    bool anywhere = repeats == Repeats::Anywhere;
    auto watch = [&](int depth, Json::parse_event_t event, Json& parsed) {
        if (event == Json::parse_event_t::key) {
            const auto& key = parsed.get_ref<const std::string&>();
            if (anywhere) {
                auto first = open_keys.begin() + static_cast<std::ptrdiff_t>(object_starts.back());
                if (std::find(first, open_keys.end(), key) != open_keys.end())
                    reading.any_repeat = true;
                else
                    open_keys.push_back(key);
            }
            bool watched = std::find(watched_top_level_keys.begin(), watched_top_level_keys.end(), key) != watched_top_level_keys.end();
            if (depth == 1 && watched) {
                if (std::find(seen_at_top.begin(), seen_at_top.end(), key) != seen_at_top.end())
                    reading.top_level_repeats.insert(key);
                else
                    seen_at_top.push_back(key);
            }
            // A member nobody looks at is still read (and must be valid) but not kept.
            if (depth == 1 && !watched && !anywhere)
                return false;
        } else if (anywhere && event == Json::parse_event_t::object_start) {
            object_starts.push_back(open_keys.size());
        } else if (anywhere && event == Json::parse_event_t::object_end) {
            open_keys.resize(object_starts.back());
            object_starts.pop_back();
        }
        return true;
    };
    // The parser copies its callback several times; a reference fits in std::function's own
    // storage, where the lambda, five references wide, would be copied to the heap each time.
    // The same reader Json::parse(text, callback, false) runs, driven through sax_parse: after
    // an error, parse() reads one more token and, unless the text ends there, builds a second
    // error text (several allocations) that nobody reads; sax_parse stops at the first.
    Json document;
    nlohmann::detail::json_sax_dom_callback_parser<Json> builder(document, std::ref(watch), false);
    if (!Json::sax_parse(text.begin(), text.end(), &builder) || builder.is_errored())
        document = Json(Json::value_t::discarded);
    reading.document = std::move(document);
    return reading;
}

std::optional<std::vector<std::string>> plain_string_array(std::string_view text)
{
    if (text.starts_with("\xEF\xBB\xBF"))
        return std::nullopt;
    auto reading = read_plain(text, {});
    if (!reading.is_json() || !reading.document.is_array())
        return std::nullopt;
    std::vector<std::string> strings;
    strings.reserve(reading.document.size());
    for (const auto& element : reading.document) {
        if (!element.is_string())
            return std::nullopt;
        strings.push_back(element.get<std::string>());
    }
    return strings;
}

Reply read_reply(std::string_view body, std::initializer_list<std::string_view> watched_top_level_keys)
{
    Reply reply;
    reply.response.status = 200;
    reply.response.body = std::string(body);
    reply.reading = read_plain(body, watched_top_level_keys);
    return reply;
}

std::optional<std::optional<std::string>> expected_optional_text(const PlainReading& reading, std::string_view key)
{
    const auto& document = reading.document;
    if (!reading.is_json() || !document.is_object() || reading.repeats_at_top(key))
        return std::nullopt;
    auto found = document.find(key);
    if (found == document.end() || found->is_null())
        return std::optional<std::string>();
    if (!found->is_string())
        return std::nullopt;
    return std::optional<std::string>(found->get<std::string>());
}

} // namespace lumivane::fuzz
