#pragma once

// Reads a command's arguments from the JSON text the page sent, in one pass and without
// building a document: a "bytes" argument can be tens of megabytes of numbers, which go
// straight into a byte vector.

#include "commands/command.h"
#include "core/result.h"

#include <string_view>
#include <vector>

namespace lumivane::commands {

// Every declared key must be present with its type; other keys are ignored. The first
// failing key, in declaration order, names the rejection. Text of the plain shape goes
// through the quick scanner (commands/plain_argument_scanner.h), the rest through
// parse_arguments. A key of `binary` stands for that key's value: the decoded bytes of a
// byte argument (text that is not base64 is of the wrong type), the wrong type for a
// string; the text is then read without it.
Result<Args> decode_arguments(std::string_view command, const std::vector<ArgSpec>& specs, std::string_view json,
    std::vector<BinaryArgument> binary = {});

// The same through the full JSON parser, which words every rejection.
Result<Args> parse_arguments(std::string_view command, const std::vector<ArgSpec>& specs, std::string_view json);

// The rejection texts, shared with the dispatcher's tests.
std::string missing_argument_text(std::string_view command, std::string_view key);
std::string wrong_type_text(std::string_view command, std::string_view key, ArgType type);
std::string not_an_object_text(std::string_view command);
std::string unreadable_arguments_text(std::string_view command);

} // namespace lumivane::commands
