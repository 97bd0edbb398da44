#pragma once

// Steps that several document commands share: taking the state, waiting for a file dialog
// or a blocking job without holding a worker, and turning their outcomes into answers.

#include "commands/command.h"
#include "commands/invoke_handler.h"
#include "folders/editor_opening.h"
#include "runtime/continue_on_runtime.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace lumivane::commands {

using DialogAnswer = std::optional<std::filesystem::path>;

inline constexpr std::string_view BACKGROUND_TASK_FAILED = "background task failed";

// The application state for a body, or nothing after rejecting the call.
inline std::shared_ptr<AppState> state_or_reject(const AppHandle& app, std::string_view command, Responder& responder)
{
    auto state = state_argument(app, command);
    if (state.is_error()) {
        responder.reject(state.error().message());
        return nullptr;
    }
    return state.release_value();
}

// The state of a command that needs a signed-in session, with that session's number.
struct SignedIn {
    std::shared_ptr<AppState> state;
    SessionEpoch::Number session;
};

// The signed-in state for a command, or nothing after rejecting with "Please sign in
// first.". The session's number is taken before the check, so work that runs after a
// sign-out ends with it.
inline std::optional<SignedIn> signed_in_state(const AppHandle& app, std::string_view command, Responder& responder)
{
    auto state = state_or_reject(app, command, responder);
    if (!state)
        return std::nullopt;
    auto session = state->session_epoch.current();
    if (!is_signed_in(*state)) {
        responder.reject(std::string(folders::PLEASE_SIGN_IN));
        return std::nullopt;
    }
    return SignedIn { std::move(state), session };
}

// Opens the dialog and, once it closed, runs `step` on a worker with its answer; the outer
// optional is empty when the answer was lost (the dialog never opened). Nothing waits
// meanwhile.
template<typename Step>
void after_dialog(const AppHandle& app, FileDialogRequest request, Step step)
{
    auto [sender, receiver] = make_one_shot<DialogAnswer>();
    continue_on_runtime(*app.runtime, std::move(receiver), std::move(step));
    app.shell->show_file_dialog(std::move(request), std::move(sender));
}

// Runs `job` on a blocking thread and then `step` on a worker with its Result; the outer
// optional is empty when the job's answer was lost.
template<typename Job, typename Step>
void after_blocking(const AppHandle& app, Job job, Step step)
{
    continue_on_runtime(*app.runtime, app.runtime->spawn_blocking(std::move(job)), std::move(step));
}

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

// Null on success, the failure's text otherwise.
inline void answer_null_or_failure(Responder& responder, const Result<void>& outcome)
{
    if (outcome.is_error())
        responder.reject(outcome.error().message());
    else
        responder.resolve(nullptr);
}

// An opener's answer for the call: null once the handler started, the opener's text when
// it could not.
inline OpenerAnswer answer_when_opened(Responder responder)
{
    auto shared = std::make_shared<Responder>(std::move(responder));
    return [shared](Result<void> opened) { answer_null_or_failure(*shared, opened); };
}

// The file, when this run wrote it: every page may call the commands that open or reveal a
// path, remote pages included. Otherwise nothing, after rejecting the call.
inline std::optional<std::filesystem::path> written_file_or_reject(const AppHandle& app, std::string_view command,
    const std::string& path, Responder& responder)
{
    auto state = state_or_reject(app, command, responder);
    if (!state)
        return std::nullopt;
    auto admitted = state->written_files.admit(std::filesystem::path(path));
    if (admitted.is_error()) {
        responder.reject(admitted.error().message());
        return std::nullopt;
    }
    return admitted.release_value();
}

// Hands the file to `act` (a shell operation on a path) only when this run wrote it.
// Answers null, the refusal, or the operation's failure.
template<typename Act>
void act_on_written_file(const AppHandle& app, std::string_view command, const std::string& path, Responder& responder, Act act)
{
    if (auto file = written_file_or_reject(app, command, path, responder))
        answer_null_or_failure(responder, act(*file));
}

} // namespace lumivane::commands
