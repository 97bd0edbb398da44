#pragma once

// Picks the PDF out of a command line: the program's own launch or a second launch's.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lumivane::folders {

// The first argument after the program path whose lower-cased text ends in ".pdf" and that
// names something that exists (links followed; relative paths against this process's
// working directory), spelled as given. Only the name and existence are tested: a folder
// named "scans.pdf" qualifies.
std::optional<std::filesystem::path> find_pdf_arg(const std::vector<std::string>& arguments);

} // namespace lumivane::folders
