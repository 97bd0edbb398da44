#pragma once

// Hands URLs and files to the desktop's default handlers (GIO), and reveals files in the
// file manager. Launches are asynchronous: a slow handler lookup or a handler started over
// D-Bus never holds the UI thread. UI thread.

#include "core/result.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace lumivane::shell {

// Runs once, on the UI thread, with the outcome of the launch.
using LaunchAnswer = std::function<void(Result<void>)>;

// A text with a URI scheme opens as that URI; anything else as a path.
void open_url_or_path(const std::string& text, LaunchAnswer answer);

void open_file(const std::filesystem::path& path, LaunchAnswer answer);

// Asks the file manager (org.freedesktop.FileManager1.ShowItems) to show the file selected;
// where none answers, opens the containing folder. The path must exist.
Result<void> reveal_file(const std::filesystem::path& path);

// Which of `types` the file is, by its name and by its first bytes (GIO's content types,
// sub-types included). Any thread.
std::vector<std::string> file_content_types_among(const std::filesystem::path& path, const std::vector<std::string>& types);

} // namespace lumivane::shell
