#pragma once

// What the home page shows: every library folder with its PDFs, and the account's recent
// documents when signed in.

#include "core/result.h"
#include "folders/library_listing.h"
#include "state/app_state.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumivane::folders {

// An account document exactly as the service sent it, keys in the service's order; nothing
// here reads its keys.
using CloudDocument = nlohmann::ordered_json;

struct LibraryView {
    std::vector<CloudDocument> cloud;
    std::optional<std::string> cloud_error; // why "cloud" is empty; none when it was fetched
    std::vector<LibraryFolder> folders;
};

inline constexpr std::string_view SIGN_IN_TO_SEE_ACCOUNT_FILES = "Sign in to see your account files.";

// The account's recent documents, or the failure text to show instead; the command binds
// it to the state's HttpSession. Runs on the task's worker thread, after the listing's lock
// is released.
using RecentDocumentsFetch = std::function<Result<std::vector<CloudDocument>>()>;

// Lists every folder in list order while holding the folder list's lock, then, only when
// signed in, asks `fetch_recent_documents`; its failure is logged and shown in
// "cloudError". Never fails as a whole.
LibraryView load_library(AppState& state, const RecentDocumentsFetch& fetch_recent_documents);

// The page's JSON, keys in their fixed order: {"cloud","cloudError","folders"},
// {"path","name","files","missing"} and {"path","name","size"}. A folder or file whose path
// is not UTF-8 has one key more, "exactPath" (exact_path_text), which the page hands back
// to name it; "path" stays the text shown.
nlohmann::ordered_json to_json(const LibraryFile& file);
nlohmann::ordered_json to_json(const LibraryFolder& folder);
nlohmann::ordered_json to_json(const LibraryView& view);

} // namespace lumivane::folders
