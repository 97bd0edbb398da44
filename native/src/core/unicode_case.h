#pragma once

// Unicode case mapping for sort keys and name tests. The mapping is the full, locale-free
// lower-case mapping of the whole string (one-to-many mappings included, so "İ" becomes two code
// points and a final sigma becomes "ς").

#include <string>
#include <string_view>

namespace lumivane::unicode {

// The text must be valid UTF-8 (see utf8::make_valid).
std::string to_lower(std::string_view text);

} // namespace lumivane::unicode
