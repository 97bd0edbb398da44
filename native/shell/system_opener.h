#pragma once

// Hands URLs and files to the desktop's default handlers (GIO), and reveals files in the
// file manager.

#include "core/result.h"

#include <filesystem>
#include <string>

namespace lumivane::shell {

// A text with a URI scheme opens as that URI; anything else as a path.
Result<void> open_url_or_path(const std::string& text);

Result<void> open_file(const std::filesystem::path& path);

// Asks the file manager (org.freedesktop.FileManager1.ShowItems) to show the file selected;
// where none answers, opens the containing folder. The path must exist. UI thread.
Result<void> reveal_file(const std::filesystem::path& path);

} // namespace lumivane::shell
