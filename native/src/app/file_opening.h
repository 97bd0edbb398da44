#pragma once

// Whether a file may go to the desktop's default handler. A page may write any bytes under
// any name into Downloads and then ask for that file to be opened; a handler that runs
// the file (a launcher entry, a script, a program) would then run the page's code.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumivane {

// The content types whose files the desktop runs rather than shows, each standing for the
// types that are kinds of it as well (application/x-shellscript is a kind of
// application/x-executable, and so are most scripting languages' types).
const std::vector<std::string>& runnable_content_types();

// What is known of a file before it is opened.
struct FileNature {
    // Which of runnable_content_types() the file is, judged by its name and by its bytes.
    std::vector<std::string> runnable_types;
    // Any of the permission bits that let someone execute it.
    bool executable { false };
};

// The refusal when the desktop would run the file; nothing when it may be opened.
std::optional<std::string> refusal_to_open(const std::filesystem::path& file, const FileNature& nature);

// Whether the file's permissions let anyone execute it; false when they cannot be read.
bool has_execute_permission(const std::filesystem::path& file);

} // namespace lumivane
