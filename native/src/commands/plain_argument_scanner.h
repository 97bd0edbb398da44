#pragma once

// A quick reader for the usual shape of a command's arguments: one object whose declared
// strings are strings and whose byte arrays hold plain decimal numbers from 0 to 255. A
// download arrives as tens of megabytes of such numbers, and reading them by hand is
// several times faster than a general JSON parser.
//
// It only ever accepts: anything it is unsure of (broken text, a wrong type, a number
// written as -0 or 1e2, a missing key) makes it step aside, so that the full parser
// decides and words the rejection.

#include "commands/command.h"

#include <optional>
#include <string_view>
#include <vector>

namespace lumivane::commands {

// The arguments, exactly as the full parser would decode them; nothing when the text is
// not of the plain shape or the full parser would reject it.
std::optional<Args> scan_plain_arguments(const std::vector<ArgSpec>& specs, std::string_view json);

} // namespace lumivane::commands
