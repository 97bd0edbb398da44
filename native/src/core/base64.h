#pragma once

// Base64 (RFC 4648, section 4): the standard alphabet with "=" padding.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumivane {

// Strict, so that every byte sequence has exactly one text: a length that is a multiple of
// four, nothing outside the alphabet (no blanks, no line breaks), "=" only as the last one
// or two characters, and the bits that the padding leaves over all zero.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text);

// The same decoding for a text that arrives in pieces of any length, done as they come:
// finishing gives exactly what decode_base64 gives for the pieces joined, without the
// joined text ever being held.
class Base64Decoder {
public:
    void append(std::string_view piece);
    std::optional<std::vector<std::uint8_t>> finish() &&;

private:
    void decode_groups(std::string_view groups);

    std::vector<std::uint8_t> m_bytes;
    std::string m_carry; // fewer than four characters, waiting for the rest of their group
    bool m_padded = false; // the text so far ends in padding, after which nothing may come
    bool m_failed = false;
};

} // namespace lumivane
