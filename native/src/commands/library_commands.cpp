#include "commands/command_steps.h"
#include "commands/document_areas.h"

#include "core/path_names.h"
#include "folders/dialog_answer.h"
#include "folders/folders_file.h"
#include "folders/folder_library.h"
#include "folders/library_view.h"
#include "folders/recent_documents.h"

namespace lumivane::commands {

namespace {

// A folder picker titled "Add a folder"; the task waits for it without holding a worker.
void add_local_folder(const AppHandle& app, Args&, Responder responder)
{
    auto state = state_or_reject(app, "add_local_folder", responder);
    if (!state)
        return;
    FileDialogRequest request;
    request.kind = FileDialogRequest::Kind::PickFolder;
    request.title = "Add a folder";
    after_dialog(app, std::move(request), [state, responder = std::move(responder)](std::optional<DialogAnswer> answer) mutable {
        if (!answer) {
            responder.reject("channel closed");
            return;
        }
        auto folder = *answer ? folders::dialog_answer_path(**answer) : std::nullopt;
        if (!folder) {
            responder.resolve(std::string(folders::answer_text(folders::AddFolderOutcome::Cancelled)));
            return;
        }
        auto outcome = folders::add_folder(*state->folder_store, *folder);
        responder.resolve(std::string(folders::answer_text(outcome)));
    });
}

void remove_local_folder(const AppHandle& app, Args& args, Responder responder)
{
    auto state = state_or_reject(app, "remove_local_folder", responder);
    if (!state)
        return;
    // The listing's exact text of a path that is not UTF-8, or the plain path. A text that
    // names no path removes nothing; the list is still saved, as for a folder not listed.
    auto folder = path_from_exact_text(args.string("path"));
    if (folder)
        folders::remove_folder(*state->folder_store, *folder);
    else
        folders::save_folders(*state->folder_store);
    responder.resolve(nullptr);
}

void reveal_in_folder(const AppHandle& app, Args& args, Responder responder)
{
    act_on_written_file(app, "reveal_in_folder", args.string("path"), responder,
        [&](const std::filesystem::path& file) { return app.shell->reveal_in_file_manager(file); });
}

void load_library(const AppHandle& app, Args&, Responder responder)
{
    auto state = state_or_reject(app, "load_library", responder);
    if (!state)
        return;
    // Taken before the listing's sign-in check: an account's documents that arrive after a
    // sign-out are not shown; the listing answers as for a signed-out user.
    auto session = state->session_epoch.current();
    auto view = folders::load_library(*state, [&] { return folders::fetch_recent_documents(*state->http_session); });
    if (session != state->session_epoch.current()) {
        view.cloud.clear();
        view.cloud_error = std::string(folders::SIGN_IN_TO_SEE_ACCOUNT_FILES);
    }
    responder.resolve(folders::to_json(view));
}

} // namespace

CommandTable library_commands()
{
    return {
        { "add_local_folder", Runs::Task, {}, add_local_folder },
        { "remove_local_folder", Runs::AtOnce, { { "path", ArgType::String } }, remove_local_folder },
        { "reveal_in_folder", Runs::AtOnce, { { "path", ArgType::String } }, reveal_in_folder },
        { "load_library", Runs::Task, {}, load_library },
    };
}

} // namespace lumivane::commands
