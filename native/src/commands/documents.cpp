#include "commands/documents.h"

#include "core/path_names.h"
#include "folders/downloads.h"
#include "folders/folder_library.h"
#include "folders/save_in_place.h"
#include "lib/continue_on_runtime.h"
#include "lib/logging.h"

#include <fmt/format.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace lumivane::commands {

namespace {

using DialogAnswer = std::optional<std::filesystem::path>;

// Rejects when a blocking job's answer was lost (`when_lost`) or failed (its text); true
// when the call has been answered so.
template<typename T>
bool rejected_failure(Responder& responder, const std::optional<Result<T>>& outcome, std::string_view when_lost)
{
    if (!outcome) {
        responder.reject(std::string(when_lost));
        return true;
    }
    if (outcome->is_error()) {
        responder.reject(outcome->error().message());
        return true;
    }
    return false;
}

// A folder picker titled "Add a folder"; the task waits for it without holding a worker.
void add_local_folder(const AppHandle& app, Args&, Responder responder)
{
    auto [sender, receiver] = make_one_shot<DialogAnswer>();
    continue_on_runtime(*app.runtime, std::move(receiver), [app, responder = std::move(responder)](std::optional<DialogAnswer> answer) mutable {
        if (!answer) {
            responder.reject("channel closed");
            return;
        }
        if (!*answer || (*answer)->empty()) {
            responder.resolve(std::string(folders::answer_text(folders::AddFolderOutcome::Cancelled)));
            return;
        }
        auto outcome = folders::add_folder(*app.state->folder_store, **answer);
        responder.resolve(std::string(folders::answer_text(outcome)));
    });
    FileDialogRequest request;
    request.kind = FileDialogRequest::Kind::PickFolder;
    request.title = "Add a folder";
    app.shell->show_file_dialog(std::move(request), std::move(sender));
}

void remove_local_folder(const AppHandle& app, Args& args, Responder responder)
{
    folders::remove_folder(*app.state->folder_store, std::filesystem::path(args.string("path")));
    responder.resolve(nullptr);
}

// Only a file this run wrote may be shown: any page may call this command.
void reveal_in_folder(const AppHandle& app, Args& args, Responder responder)
{
    auto admitted = app.state->written_files.admit(std::filesystem::path(args.string("path")));
    if (admitted.is_error()) {
        responder.reject(admitted.error().message());
        return;
    }
    if (auto revealed = app.shell->reveal_in_file_manager(admitted.value()); revealed.is_error()) {
        responder.reject(revealed.error().message());
        return;
    }
    responder.resolve(nullptr);
}

void local_file_for_uuid(const AppHandle& app, Args& args, Responder responder)
{
    auto name = folders::local_file_for_uuid(*app.state, args.string("uuid"));
    responder.resolve(name ? nlohmann::json(*name) : nlohmann::json(nullptr));
}

// The bytes travel through two blocking jobs (create the folder, write the file); the task
// waits for each without holding a worker.
void save_downloaded_file(const AppHandle& app, Args& args, Responder responder)
{
    auto name = folders::sanitize_download_name(args.string("filename"));
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(args.take_bytes("bytes"));
    auto folder = folders::downloads_dir(*app.shell);
    if (folder.is_error()) {
        responder.reject("Could not locate the Downloads folder: " + folder.error().message());
        return;
    }

    auto write = [app, name, bytes, folder = folder.value()](Responder responder) {
        auto written = app.runtime->spawn_blocking([folder, name, bytes] {
            std::string_view content(reinterpret_cast<const char*>(bytes->data()), bytes->size());
            return folders::write_new_download(folder, name, content);
        });
        continue_on_runtime(*app.runtime, std::move(written), [app, bytes, responder = std::move(responder)](std::optional<Result<std::filesystem::path>> target) mutable {
            if (rejected_failure(responder, target, "Could not write the download: background task failed"))
                return;
            const auto& path = target->value();
            app.state->written_files.record(path);
            log::info(log::COMMANDS, "[download] wrote {} bytes to {}", bytes->size(), path_text(path));
            responder.resolve(path_text(path));
        });
    };

    auto created = app.runtime->spawn_blocking([folder = folder.value()] { return folders::create_download_folder(folder); });
    continue_on_runtime(*app.runtime, std::move(created), [write, responder = std::move(responder)](std::optional<Result<void>> done) mutable {
        if (rejected_failure(responder, done, "Could not create Downloads folder: background task failed"))
            return;
        write(std::move(responder));
    });
}

} // namespace

const CommandTable& document_commands()
{
    static const CommandTable table = {
        { "add_local_folder", Runs::Task, {}, add_local_folder },
        { "remove_local_folder", Runs::AtOnce, { { "path", ArgType::String } }, remove_local_folder },
        { "reveal_in_folder", Runs::AtOnce, { { "path", ArgType::String } }, reveal_in_folder },
        { "local_file_for_uuid", Runs::AtOnce, { { "uuid", ArgType::String } }, local_file_for_uuid },
        { "save_downloaded_file", Runs::Task, { { "filename", ArgType::String }, { "bytes", ArgType::Bytes } }, save_downloaded_file },
    };
    return table;
}

} // namespace lumivane::commands
