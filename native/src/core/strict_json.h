#pragma once

// JSON reading that refuses what the plain reader lets through: text after the value and,
// as far as asked, a key given twice in one object. Members keep their order. Never throws.

#include "core/result.h"

#include <nlohmann/json.hpp>

#include <initializer_list>
#include <optional>
#include <string_view>

namespace lumivane {

// For the application's own files: a key given twice in any object is an error. Errors
// read "duplicate field `name`" or the reader's description of the syntax error.
Result<nlohmann::ordered_json> parse_strict_json(std::string_view text);

// The JSON reader takes a NUL byte for the end of the text, so a value followed by one
// would read as complete whatever came after it. No JSON text holds a NUL byte (a string
// must escape it), so its first one is a syntax error: "syntax error at line L, column C:
// unexpected NUL byte".
std::optional<Error> nul_byte_error(std::string_view text);

// For the service's replies: only the named members of a top-level object must not repeat.
// Any other repeated key keeps its first place and takes its last value.
Result<nlohmann::ordered_json> parse_json_with_single_members(std::string_view text, std::initializer_list<std::string_view> single_members);

} // namespace lumivane
