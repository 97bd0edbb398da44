/*
 * Builds the single AppState from its HTTP session and folder store, and gives each field of the
 * session record an accessor that runs one lambda through the session's Locked wrapper.
 */
#include "state/app_state.h"

namespace lumivane {

AppState::AppState(std::shared_ptr<HttpSession> http_session_, std::shared_ptr<FolderStore> folder_store_)
    : http_session(std::move(http_session_))
    , folder_store(std::move(folder_store_))
{
}

bool is_signed_in(AppState& state)
{
    return state.session.with([](SessionState& s) { return s.signed_in; });
}

void set_signed_in(AppState& state, bool signed_in)
{
    state.session.with([&](SessionState& s) { s.signed_in = signed_in; });
}

std::optional<std::filesystem::path> take_pending_pdf(AppState& state)
{
    // Taking also clears the pending PDF, so a second call before the next set_pending_pdf answers
    // nothing and the path is handed out only once.
    return state.session.with([](SessionState& s) { return std::exchange(s.pending_pdf, std::nullopt); });
}

void set_pending_pdf(AppState& state, std::filesystem::path path)
{
    state.session.with([&](SessionState& s) { s.pending_pdf = std::move(path); });
}

void remember_upload(AppState& state, std::string uuid, std::filesystem::path path)
{
    // A uuid that is uploaded again replaces its earlier local path.
    state.session.with([&](SessionState& s) { s.uploads.insert_or_assign(std::move(uuid), std::move(path)); });
}

std::optional<std::filesystem::path> lookup_local_path(AppState& state, const std::string& uuid)
{
    return state.session.with([&](SessionState& s) -> std::optional<std::filesystem::path> {
        auto found = s.uploads.find(uuid);
        if (found == s.uploads.end())
            return std::nullopt;
        // The path goes back as a copy, so the caller holds nothing inside the locked map.
        return found->second;
    });
}

} // namespace lumivane
