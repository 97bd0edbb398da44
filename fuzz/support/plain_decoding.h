#pragma once

// Percent-decoding read plainly, byte by byte, without the production decoder: what the
// readers of request paths are checked against.

#include <string>
#include <string_view>

namespace lumivane::fuzz {

// Each "%" followed by two hex digits (either case) becomes the byte they spell; every other
// byte, a lone "%" included, stays as it is.
std::string plain_percent_decode(std::string_view text);

} // namespace lumivane::fuzz
