#pragma once

// The rule a download name the editor proposes is sanitised by, written as a property of
// the name it gives rather than as a second sanitiser.

#include <string_view>

namespace lumivane::fuzz {

// The name is the proposed one with its NUL, "/", "\" and ":" bytes taken out and every
// other byte kept, in order; or "download" when what is left is white space (or nothing).
void check_sanitised_download_name(std::string_view proposed, std::string_view name);

} // namespace lumivane::fuzz
