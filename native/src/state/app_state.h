#pragma once

// All run-time state of the application: the service session, the folder library, the
// small per-run session record and the files written for the user. One AppState exists per
// process and lives until it ends.

#include "core/locked.h"
#include "state/save_order.h"
#include "state/session_epoch.h"
#include "state/written_files.h"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumivane {

struct HttpSession;

struct FolderStore {
    Locked<std::vector<std::filesystem::path>> paths;
    Locked<std::optional<std::filesystem::path>> folders_file;
    // Keeps the writes of the list in the order its copies were taken.
    SaveOrder saves;
};

struct SessionState {
    std::optional<std::filesystem::path> pending_pdf;
    std::map<std::string, std::filesystem::path> uploads; // document uuid -> local file
    bool signed_in { false };
};

struct AppState {
    AppState(std::shared_ptr<HttpSession> http_session, std::shared_ptr<FolderStore> folder_store);

    const std::shared_ptr<HttpSession> http_session;
    const std::shared_ptr<FolderStore> folder_store;
    Locked<SessionState> session;
    // Files written for the user in this run; open_path and reveal_in_folder act on no other.
    WrittenFiles written_files;
    // Keeps the saves in place of each document in the order they were asked for.
    SaveOrder save_order;
    // Ends with each sign-out; what a task started before it brings back is dropped.
    SessionEpoch session_epoch;
};

// Each accessor is one short critical section under the session lock.
bool is_signed_in(AppState& state);
void set_signed_in(AppState& state, bool signed_in);
std::optional<std::filesystem::path> take_pending_pdf(AppState& state);
void set_pending_pdf(AppState& state, std::filesystem::path path);
void remember_upload(AppState& state, std::string uuid, std::filesystem::path path);
std::optional<std::filesystem::path> lookup_local_path(AppState& state, const std::string& uuid);

} // namespace lumivane
