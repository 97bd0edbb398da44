#pragma once

// JSON reading that refuses what the plain reader lets through: a key given twice in one
// object and text after the value. Members keep their order. Never throws.

#include "core/result.h"

#include <nlohmann/json.hpp>

#include <string_view>

namespace lumivane {

// Errors read "duplicate field `name`" or the reader's description of the syntax error.
Result<nlohmann::ordered_json> parse_strict_json(std::string_view text);

} // namespace lumivane
