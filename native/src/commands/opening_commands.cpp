#include "commands/command_steps.h"
#include "commands/document_areas.h"

#include "core/path_names.h"
#include "folders/dialog_answer.h"
#include "folders/editor_opening.h"
#include "folders/folder_library.h"
#include "folders/pending_pdf.h"
#include "window/main_window.h"

namespace lumivane::commands {

namespace {

void upload_pending_pdf(const AppHandle& app, Args&, Responder responder)
{
    if (auto state = state_or_reject(app, "upload_pending_pdf", responder))
        answer_null_or_failure(responder, folders::upload_pending_pdf(app, *state));
}

// Every page may call this command, remote editor pages included, so it uploads only what
// the home page lists: a PDF directly inside a library folder. Anything else is refused
// before a byte of it is read.
void upload_local_file(const AppHandle& app, Args& args, Responder responder)
{
    auto signed_in = signed_in_state(app, "upload_local_file", responder);
    if (!signed_in)
        return;
    // The listing hands back a path that is not UTF-8 in its exact text.
    auto path = path_from_exact_text(args.string("path"));
    if (!path || !folders::is_library_pdf(*signed_in->state->folder_store, *path)) {
        responder.reject(std::string(folders::NOT_A_LIBRARY_PDF));
        return;
    }
    answer_null_or_failure(responder, folders::upload_and_open(app, *signed_in->state, *path, signed_in->session));
}

void open_cloud_document(const AppHandle& app, Args& args, Responder responder)
{
    auto signed_in = signed_in_state(app, "open_cloud_document", responder);
    if (!signed_in)
        return;
    signed_in->state->session_epoch.run_if_current(signed_in->session, [&] {
        if (auto window = main_window(app))
            folders::open_in_editor(*window, args.string("uuid"));
    });
    responder.resolve(nullptr);
}

// The sign-in is checked once, before the dialog; the task then waits for the dialog without
// holding a worker. A lost answer, a cancel and a URL naming no local file all answer null.
void open_pdf_dialog(const AppHandle& app, Args&, Responder responder)
{
    auto signed_in = signed_in_state(app, "open_pdf_dialog", responder);
    if (!signed_in)
        return;
    FileDialogRequest request;
    request.kind = FileDialogRequest::Kind::OpenFile;
    request.title = "Open PDF";
    folders::add_pdf_filter(request);
    after_dialog(app, std::move(request), [app, signed_in = *signed_in, responder = std::move(responder)](std::optional<DialogAnswer> answer) mutable {
        auto path = answer && *answer ? folders::dialog_answer_path(**answer) : std::nullopt;
        if (!path) {
            responder.resolve(nullptr);
            return;
        }
        answer_null_or_failure(responder, folders::upload_and_open(app, *signed_in.state, *path, signed_in.session));
    });
}

} // namespace

CommandTable opening_commands()
{
    return {
        { "upload_pending_pdf", Runs::Task, {}, upload_pending_pdf },
        { "upload_local_file", Runs::Task, { { "path", ArgType::String } }, upload_local_file },
        { "open_cloud_document", Runs::Task, { { "uuid", ArgType::String } }, open_cloud_document },
        { "open_pdf_dialog", Runs::Task, {}, open_pdf_dialog },
    };
}

} // namespace lumivane::commands
