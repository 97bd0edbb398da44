#pragma once

// Percent-encoding (RFC 3986, section 2.1) as raw bytes: no UTF-8 check, no "+" for blank.

#include <string>
#include <string_view>

namespace lumivane {

// Every "%" followed by two hexadecimal digits (either case) becomes that byte; everything
// else, a "%" without two digits after it included, is copied as it is.
std::string percent_decode(std::string_view text);

// Every byte outside the unreserved set (letters, digits, "-", ".", "_", "~") as "%XX", so
// the text stays one path segment: it can bring no "/", "?" or "#" into a URL. A text that
// is just "." or ".." is encoded whole, so it cannot be a dot-segment either.
std::string percent_encode_segment(std::string_view text);

} // namespace lumivane
