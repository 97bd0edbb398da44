/*
 * Builds the home page's data in two stages, first the local scan of every folder under the folder
 * list's lock and then the account fetch only when signed in, and turns the result into ordered
 * JSON whose key order is the order in which each to_json inserts its keys.
 */
#include "folders/library_view.h"

#include "runtime/logging.h"

namespace lumivane::folders {

LibraryView load_library(AppState& state, const RecentDocumentsFetch& fetch_recent_documents)
{
    LibraryView view;
    // Adds, removes and saves wait for the whole scan, so it sees one consistent list.
    state.folder_store->paths.with([&](const std::vector<std::filesystem::path>& paths) {
        view.folders.reserve(paths.size());
        for (const auto& folder : paths)
            view.folders.push_back(list_folder_pdfs(folder));
    });

    // Checked after the scan, so the folders are listed even when signed out; "cloud" then stays
    // empty.
    if (!is_signed_in(state)) {
        view.cloud_error = std::string(SIGN_IN_TO_SEE_ACCOUNT_FILES);
        return view;
    }
    auto recent = fetch_recent_documents();
    if (recent.is_error()) {
        log::warn(log::COMMANDS, "[library] could not list account files: {}", recent.error().message());
        // The same failure text that is logged goes to the page.
        view.cloud_error = recent.error().message();
        return view;
    }
    view.cloud = recent.release_value();
    return view;
}

nlohmann::ordered_json to_json(const LibraryFile& file)
{
    // A folder may list thousands of files: the members go in at once, in their order, into
    // room made for them.
    nlohmann::ordered_json::object_t members;
    // Four places: the three fixed keys plus the optional "exactPath".
    members.reserve(4);
    members.emplace_back("path", file.path);
    members.emplace_back("name", file.name);
    members.emplace_back("size", file.size);
    if (file.exact_path)
        members.emplace_back("exactPath", *file.exact_path);
    return nlohmann::ordered_json(std::move(members));
}

nlohmann::ordered_json to_json(const LibraryFolder& folder)
{
    nlohmann::ordered_json json;
    json["path"] = folder.path;
    json["name"] = folder.name;
    // Assigned before "missing" so the keys come out as path, name, files, missing.
    auto& files = json["files"] = nlohmann::ordered_json::array();
    files.get_ref<nlohmann::ordered_json::array_t&>().reserve(folder.files.size());
    for (const auto& file : folder.files)
        files.push_back(to_json(file));
    json["missing"] = folder.missing;
    if (folder.exact_path)
        json["exactPath"] = *folder.exact_path;
    return json;
}

nlohmann::ordered_json to_json(const LibraryView& view)
{
    nlohmann::ordered_json json;
    // An empty list gives [] rather than null.
    json["cloud"] = nlohmann::ordered_json(view.cloud);
    // cloudError is always present: the text, or an explicit null when the fetch succeeded.
    json["cloudError"] = view.cloud_error ? nlohmann::ordered_json(*view.cloud_error) : nlohmann::ordered_json(nullptr);
    json["folders"] = nlohmann::ordered_json::array();
    for (const auto& folder : view.folders)
        json["folders"].push_back(to_json(folder));
    return json;
}

} // namespace lumivane::folders
