#pragma once

// The "Saved to …" toast shown after a save in place or a save as: a small script that
// hands the written file's name, path and size to the injected page script's helper.

#include "window/shell.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace lumivane::folders {

struct SavedToastPayload {
    std::string name; // the file name, "document.pdf" when the path has none
    std::string path;
    std::uint64_t size { 0 };
};

SavedToastPayload saved_toast_payload(const std::filesystem::path& path, std::uint64_t size);

// Compact JSON, keys "name", "path", "size" in this order; non-ASCII written as UTF-8.
std::string to_json_text(const SavedToastPayload& payload);

// The script that calls window.__lumivaneShowSavedToast with the payload when the page has
// it, and otherwise warns in the page's console.
std::string saved_toast_script(const SavedToastPayload& payload);

// Queues the toast script into the page the main window shows, whatever page that is;
// nothing is awaited and nothing is reported to the caller.
void show_saved_toast(Shell& shell, const std::filesystem::path& path, std::uint64_t size);

} // namespace lumivane::folders
