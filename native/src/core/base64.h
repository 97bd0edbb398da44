#pragma once

// Base64 (RFC 4648, section 4): the standard alphabet with "=" padding.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace lumivane {

// Strict, so that every byte sequence has exactly one text: a length that is a multiple of
// four, nothing outside the alphabet (no blanks, no line breaks), "=" only as the last one
// or two characters, and the bits that the padding leaves over all zero.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text);

} // namespace lumivane
