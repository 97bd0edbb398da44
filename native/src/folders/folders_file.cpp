#include "folders/folders_file.h"

#include "core/fs.h"
#include "core/path_names.h"
#include "core/read_file.h"
#include "core/strict_json.h"
#include "core/utf8.h"
#include "runtime/logging.h"

#include <nlohmann/json.hpp>


namespace lumivane::folders {

namespace {

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

std::string_view json_type_name(const nlohmann::json& value)
{
    switch (value.type()) {
    case nlohmann::json::value_t::object:
        return "an object";
    case nlohmann::json::value_t::array:
        return "an array";
    case nlohmann::json::value_t::string:
        return "a string";
    case nlohmann::json::value_t::boolean:
        return "a boolean";
    case nlohmann::json::value_t::null:
        return "null";
    default:
        return "a number";
    }
}

} // namespace

std::string folders_json_text(const std::vector<std::filesystem::path>& folders)
{
    if (folders.empty())
        return "[]";
    // nlohmann writes the standard escapes: \" \\ \b \f \n \r \t, other control characters
    // as \u00xx in lower case, everything else as UTF-8.
    std::string text = "[";
    for (size_t i = 0; i < folders.size(); ++i) {
        text += i == 0 ? "\n  " : ",\n  ";
        text += nlohmann::json(path_text(folders[i])).dump();
    }
    text += "\n]";
    return text;
}

Result<std::vector<std::filesystem::path>> parse_folders_json(std::string_view text)
{
    // The JSON reader would skip a byte-order mark; the file must not start with one.
    if (text.starts_with(BYTE_ORDER_MARK))
        return Error("syntax error at line 1, column 1: unexpected byte-order mark");
    if (auto error = nul_byte_error(text))
        return std::move(*error);

    nlohmann::json document;
    try {
        document = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& error) {
        // Not only syntax errors: a number beyond the reader's range is reported as one too.
        return Error(error.what());
    }
    if (!document.is_array())
        return Error("invalid type: " + std::string(json_type_name(document)) + ", expected an array of strings");

    std::vector<std::filesystem::path> folders;
    folders.reserve(document.size());
    for (size_t i = 0; i < document.size(); ++i) {
        const auto& element = document[i];
        if (!element.is_string())
            return Error("invalid type at element " + std::to_string(i) + ": " + std::string(json_type_name(element)) + ", expected a string");
        folders.emplace_back(element.get<std::string>());
    }
    return folders;
}

void restore_folders(FolderStore& store, const std::filesystem::path& data_dir)
{
    auto file = data_dir / FOLDERS_FILE_NAME;
    std::error_code ignored;
    std::filesystem::create_directories(file.parent_path(), ignored);

    // A file that cannot be read restores nothing, as a missing one does.
    auto text = read_whole_file(file);
    if (!text.is_error() && utf8::is_valid(text.value())) {
        auto parsed = parse_folders_json(text.value());
        if (parsed.is_error()) {
            log::warn(log::FOLDERS, "[folders] could not parse {}: {}", path_text(file), parsed.error().message());
        } else {
            auto folders = parsed.release_value();
            log::info(log::FOLDERS, "[folders] restored {} folders", folders.size());
            store.paths.set(std::move(folders));
        }
    }
    store.folders_file.set(file);
}

void save_folders(FolderStore& store)
{
    // The two locks are never held together, and neither is held while writing.
    auto file = store.folders_file.copy();
    if (!file)
        return;
    // The copy and its ticket are taken under one lock, so a later ticket holds a later list
    // and the newest list is the one that stays, whatever order the writes finish in.
    auto [folders, ticket] = store.paths.with([&](const std::vector<std::filesystem::path>& paths) {
        return std::pair { paths, store.saves.take_ticket(std::string(FOLDERS_FILE_NAME)) };
    });

    std::string text;
    try {
        text = folders_json_text(folders);
    } catch (const nlohmann::json::exception& error) {
        log::warn(log::FOLDERS, "[folders] could not serialise folders: {}", error.what());
        return;
    }
    // A temporary file renamed over the old one: a failed write never leaves a truncated list.
    auto written = store.saves.write_unless_superseded(ticket, [&] { return fs::replace_file(*file, text); });
    if (written.is_error())
        log::warn(log::FOLDERS, "[folders] could not write {}: {}", path_text(*file), written.error().message());
}

} // namespace lumivane::folders
