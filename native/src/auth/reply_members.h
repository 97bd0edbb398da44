#pragma once

// The reading that the readers of small service replies share: one JSON value (surrounding
// white space allowed) whose top-level object keeps only the members the reader looks at,
// and whether any of those keys occurs there more than once (the parser itself keeps only
// the last of repeated keys). The other members are still read and must be valid, but are
// neither built nor counted.

#include <nlohmann/json.hpp>

#include <initializer_list>
#include <optional>
#include <string_view>

namespace lumivane::auth {

struct WatchedMembers {
    nlohmann::ordered_json object;
    bool repeats_watched = false;
};

// Nothing when the body is no JSON object or holds a NUL byte. At most 32 watched keys.
std::optional<WatchedMembers> read_watched_members(std::string_view body, std::initializer_list<std::string_view> watched);

} // namespace lumivane::auth
