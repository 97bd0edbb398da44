#include "commands/command_steps.h"
#include "commands/document_areas.h"

#include "core/path_names.h"
#include "folders/dialog_answer.h"
#include "folders/document_download.h"
#include "folders/downloads.h"
#include "folders/save_in_place.h"
#include "folders/saved_toast.h"
#include "runtime/logging.h"

#include <cstdint>
#include <vector>

namespace lumivane::commands {

namespace {

constexpr std::string_view FALLBACK_SAVE_NAME = "document.pdf";

// Replaces the file with the downloaded bytes on a blocking thread, then runs `written`
// (the caller's log line), shows the saved toast and answers null; a failed write rejects
// with the system's text and shows nothing. With a ticket, a save to the same file asked
// for later that has written already wins: nothing is written, and the answer is null
// without a toast of its own. Once the sign-in session `session` has ended, nothing is
// written and the answer is "Please sign in first.".
template<typename Written>
void write_and_show_toast(const AppHandle& app, std::shared_ptr<AppState> state, SessionEpoch::Number session,
    std::filesystem::path target, std::string bytes, Responder responder, Written written,
    std::optional<SaveOrder::Ticket> ticket = std::nullopt)
{
    auto shared_bytes = std::make_shared<const std::string>(std::move(bytes));
    auto write = [state, session, target, shared_bytes, ticket]() -> Result<bool> {
        auto write_file = [&] {
            Result<void> outcome = Error(std::string(folders::PLEASE_SIGN_IN));
            state->session_epoch.run_if_current(session,
                [&] { outcome = folders::write_in_place(state->written_files, target, *shared_bytes); });
            return outcome;
        };
        if (ticket)
            return state->save_order.write_unless_superseded(*ticket, write_file);
        TRY(write_file());
        return true;
    };
    after_blocking(app, write,
        [app, target, shared_bytes, written, responder = std::move(responder)](std::optional<Result<bool>> outcome) mutable {
            if (rejected_failure(responder, outcome, BACKGROUND_TASK_FAILED))
                return;
            if (outcome->value()) {
                written(shared_bytes->size());
                folders::show_saved_toast(*app.shell, target, shared_bytes->size());
            }
            responder.resolve(nullptr);
        });
}

void local_file_for_uuid(const AppHandle& app, Args& args, Responder responder)
{
    auto state = state_or_reject(app, "local_file_for_uuid", responder);
    if (!state)
        return;
    auto name = folders::local_file_for_uuid(*state, args.string("uuid"));
    responder.resolve(name ? nlohmann::json(*name) : nlohmann::json(nullptr));
}

// The save in place: the document's current PDF from the service over the file it was
// uploaded from. A document without such a file writes nothing.
void mirror_save_to_disk(const AppHandle& app, Args& args, Responder responder)
{
    auto state = state_or_reject(app, "mirror_save_to_disk", responder);
    if (!state)
        return;
    const std::string& uuid = args.string("uuid");
    // Taken before the binding is read: a sign-out after it ends this save unwritten.
    auto session = state->session_epoch.current();
    auto bound = lookup_local_path(*state, uuid);
    if (!bound) {
        log::warn(log::COMMANDS,
            "[mirror] no local path registered for uuid {}; skipping mirror (the user reached this document without going "
            "through the Open PDF / file-association flow)",
            uuid);
        responder.resolve(nullptr);
        return;
    }
    // Saves are ordered per file: two documents bound to one file take turns at it.
    auto ticket = state->save_order.take_ticket(folders::save_order_key(*bound));
    auto path = path_text(*bound);
    log::info(log::COMMANDS, "[mirror] downloading {} \u2192 {}", uuid, path);
    auto bytes = folders::download_document(*state->http_session, uuid);
    if (bytes.is_error()) {
        responder.reject(bytes.error().message());
        return;
    }
    write_and_show_toast(app, state, session, *bound, bytes.release_value(), std::move(responder),
        [path](size_t size) { log::info(log::COMMANDS, "[mirror] wrote {} bytes to {}", size, path); }, std::move(ticket));
}

// A copy to a file the user picks: the document's binding stays as it was. The task waits
// for the dialog without holding a worker; the download starts only once a path is chosen.
void save_as_for_uuid(const AppHandle& app, Args& args, Responder responder)
{
    auto signed_in = signed_in_state(app, "save_as_for_uuid", responder);
    if (!signed_in)
        return;
    auto state = signed_in->state;
    auto session = signed_in->session;
    std::string uuid = args.string("uuid");
    auto bound = lookup_local_path(*state, uuid);
    FileDialogRequest request;
    request.kind = FileDialogRequest::Kind::SaveFile;
    request.title = "Save PDF As";
    request.suggested_name = (bound ? file_name_text(*bound) : std::nullopt).value_or(std::string(FALLBACK_SAVE_NAME));
    folders::add_pdf_filter(request);

    after_dialog(app, std::move(request), [app, state, session, uuid, responder = std::move(responder)](std::optional<DialogAnswer> answer) mutable {
        if (!answer) {
            responder.reject("channel closed");
            return;
        }
        auto target = *answer ? folders::dialog_answer_path(**answer) : std::nullopt;
        if (!target) {
            responder.resolve(nullptr);
            return;
        }
        auto bytes = folders::download_document(*state->http_session, uuid);
        if (bytes.is_error()) {
            responder.reject(bytes.error().message());
            return;
        }
        // Taken once the bytes are in, so a save in place of the same file that is still
        // downloading writes after it or not at all.
        auto ticket = state->save_order.take_ticket(folders::save_order_key(*target));
        write_and_show_toast(app, state, session, *target, bytes.release_value(), std::move(responder), [](size_t) { },
            std::move(ticket));
    });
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
        auto job = [folder, name, bytes] {
            std::string_view content(reinterpret_cast<const char*>(bytes->data()), bytes->size());
            return folders::write_new_download(folder, name, content);
        };
        after_blocking(app, job, [app, bytes, responder = std::move(responder)](std::optional<Result<std::filesystem::path>> target) mutable {
            if (rejected_failure(responder, target, "Could not write the download: background task failed"))
                return;
            const auto& path = target->value();
            if (app.state)
                app.state->written_files.record(path);
            log::info(log::COMMANDS, "[download] wrote {} bytes to {}", bytes->size(), path_text(path));
            responder.resolve(path_text(path));
        });
    };

    auto create = [folder = folder.value()] { return folders::create_download_folder(folder); };
    after_blocking(app, create, [write, responder = std::move(responder)](std::optional<Result<void>> done) mutable {
        if (rejected_failure(responder, done, "Could not create Downloads folder: background task failed"))
            return;
        write(std::move(responder));
    });
}

} // namespace

CommandTable saving_commands()
{
    return {
        { "local_file_for_uuid", Runs::AtOnce, { { "uuid", ArgType::String } }, local_file_for_uuid },
        { "mirror_save_to_disk", Runs::Task, { { "uuid", ArgType::String } }, mirror_save_to_disk },
        { "save_as_for_uuid", Runs::Task, { { "uuid", ArgType::String } }, save_as_for_uuid },
        { "save_downloaded_file", Runs::Task, { { "filename", ArgType::String }, { "bytes", ArgType::Bytes } }, save_downloaded_file },
    };
}

} // namespace lumivane::commands
