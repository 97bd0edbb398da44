#pragma once

// "folders.json": the library's folder list kept across runs. It holds one JSON array of
// strings, written as "[", then per folder a line feed, two spaces and the path as a JSON
// string (separated by ","), then a line feed and "]"; "[]" when empty; no final line feed.

#include "core/result.h"
#include "state/app_state.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace lumivane::folders {

inline constexpr std::string_view FOLDERS_FILE_NAME = "folders.json";

// The exact text of "folders.json" for these folders (paths as text, see path_text).
std::string folders_json_text(const std::vector<std::filesystem::path>& folders);

// Reads the text as a JSON array of strings with optional white space around it; anything
// else (another JSON type, a non-string element, text after the array, a byte-order mark)
// is an error with the reader's text.
Result<std::vector<std::filesystem::path>> parse_folders_json(std::string_view text);

// Loads the list from `data_dir`/folders.json into the store, once at start-up, and
// remembers the file for later saves whatever the outcome. A missing, unreadable or
// non-UTF-8 file restores nothing silently; a malformed one is logged.
void restore_folders(FolderStore& store, const std::filesystem::path& data_dir);

// Replaces the file with the store's current list. Does nothing when no file is set;
// failures are logged and the list in memory keeps its change. Saves that overlap write one
// at a time, and one whose copy of the list is older than a copy already written writes
// nothing, so the file ends with the newest list.
void save_folders(FolderStore& store);

} // namespace lumivane::folders
