#pragma once

// The shell's path operations for pages: text in, text out, "/"-separated, never touching
// the file system.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumivane::paths {

// The last component, trailing "/" ignored; `extension` (".pdf") is cut off when the name
// ends with it and is not only that.
std::string basename(std::string_view path, std::optional<std::string_view> extension = std::nullopt);
// Everything before the last component: "/" for a component at the root, "." for none.
std::string dirname(std::string_view path);
// The last component's extension without the dot; empty when it has none (".bashrc").
std::string extname(std::string_view path);
bool is_absolute(std::string_view path);
// "." and ".." resolved lexically, repeated "/" folded; "." for an empty result.
std::string normalize(std::string_view path);
// The parts joined with "/", then normalized.
std::string join(const std::vector<std::string>& parts);
// The parts taken from the right until one is absolute, `working_directory` in front when
// none is, then normalized, without a trailing "/".
std::string resolve(const std::vector<std::string>& parts, std::string_view working_directory);

} // namespace lumivane::paths
