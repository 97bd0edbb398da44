#pragma once

// JSON reading that refuses what the plain reader lets through: a key given twice in one
// object and text after the value. Members keep their order. Never throws.

#include "core/result.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>

namespace lumivane {

// Errors read "duplicate field `name`" or the reader's description of the syntax error.
Result<nlohmann::ordered_json> parse_strict_json(std::string_view text);

// The JSON reader takes a NUL byte for the end of the text, so a value followed by one
// would read as complete whatever came after it. No JSON text holds a NUL byte (a string
// must escape it), so its first one is a syntax error: "syntax error at line L, column C:
// unexpected NUL byte".
std::optional<Error> nul_byte_error(std::string_view text);

} // namespace lumivane
