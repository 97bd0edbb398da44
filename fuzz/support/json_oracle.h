#pragma once

// The reading a body gets from the plain JSON reader, which the readers of the service's
// replies and the strict reader are checked against. One pass gives the document (a key
// given twice keeps its first place with its last value) and which keys were repeated:
// the watched ones at the top, and whether any at all when asked (which costs a copy of
// every key).

#include "http/response.h"

#include <nlohmann/json.hpp>

#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace lumivane::fuzz {

struct PlainReading {
    // Discarded when the text is no JSON, or holds a NUL byte (no JSON text does; the
    // plain reader would stop there as if the text ended). With Repeats::WatchedOnly a
    // top-level object keeps only its watched members: the readers look at no others, and
    // building them would cost more than the reader being checked.
    nlohmann::ordered_json document;
    // The watched keys given more than once in the top-level object.
    std::set<std::string, std::less<>> top_level_repeats;
    // Whether any object, at any depth, gives a key more than once; only when asked.
    bool any_repeat = false;

    bool is_json() const { return !document.is_discarded(); }
    bool repeats_at_top(std::string_view key) const { return top_level_repeats.contains(key); }
};

enum class Repeats { WatchedOnly, Anywhere };

PlainReading read_plain(std::string_view text, std::initializer_list<std::string_view> watched_top_level_keys,
    Repeats repeats = Repeats::WatchedOnly);

// What a reader of one optional text member of a top-level object must give: nothing when
// the body must fail to decode (no JSON object, the key given twice, a value that is
// neither text nor null), otherwise the member's text, or no text when absent or null.
std::optional<std::optional<std::string>> expected_optional_text(const PlainReading& reading, std::string_view key);

// The strings of a text that is one JSON array of strings as the plain reader reads it, as
// "folders.json" holds: nothing for any other JSON value, an element of another type, text
// that is no JSON, or a leading byte-order mark (which the plain reader would skip).
std::optional<std::vector<std::string>> plain_string_array(std::string_view text);

// A 200 reply with the input as its body, and the plain reading of that body.
struct Reply {
    http::Response response;
    PlainReading reading;
};
Reply read_reply(std::string_view body, std::initializer_list<std::string_view> watched_top_level_keys);

} // namespace lumivane::fuzz
