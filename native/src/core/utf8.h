#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lumivane::utf8 {

bool is_valid(std::string_view text);

// The length of the well-formed sequence at the start of `text`; zero when the bytes there
// are not well formed (or `text` is empty).
size_t well_formed_length(std::string_view text);

// Replaces every ill-formed sequence with U+FFFD (one replacement per maximal bad prefix).
std::string make_valid(std::string_view text);

bool is_white_space(char32_t code_point);

// Removes leading and trailing Unicode white space; the text must be valid UTF-8.
std::string_view trim(std::string_view text);

void append(std::string& out, char32_t code_point);

} // namespace lumivane::utf8
