/*
 * Holds the handlers behind the shell's page commands and the table that binds each command name
 * to its handler, argument list and run mode. Every entry runs at once. open_path hands the
 * inspection of the file to a blocking job and answers from its callback. open_path and
 * open_external both answer only once the shell reports how opening went.
 */
#include "commands/shell_commands.h"

#include "commands/command_steps.h"
#include "app/file_opening.h"
#include "window/main_window.h"

namespace lumivane::commands {

// Run in the main window's page by trigger_save_in_editor; the result of evaluating it is neither
// waited on nor used.
const std::string_view trigger_save_script
    = "(()=>{let e=document.querySelector('[data-action=\"save\"],[data-test=\"save\"],button#save,button[name=\"save\"]');"
      "if(!e){e=Array.from(document.querySelectorAll('button,[role=\"button\"]')).find(b=>/save/i.test(b.textContent||"
      "b.getAttribute('aria-label')||''))}if(e)e.click()})()";

namespace {

void go_home(const AppHandle& app, Args&, Responder responder)
{
    // Without a main window there is nothing to navigate, yet the command still answers null.
    if (auto window = main_window(app))
        navigate_local(*window, "welcome.html");
    responder.resolve(nullptr);
}

// Only a file this run wrote (the toasts' "Open"), and never one that its handler would run:
// every page may call this command, remote editor pages included, and may have written the
// file's bytes and name itself. Telling the file's type reads it, so that happens on a
// blocking thread.
void open_path(const AppHandle& app, Args& args, Responder responder)
{
    auto file = written_file_or_reject(app, "open_path", args.string("path"), responder);
    if (!file)
        return;
    // The job captures the shell and a copy of the checked path, so it needs nothing from this
    // call's stack when it runs later on a blocking thread.
    auto inspect = [shell = app.shell, file = *file] {
        return FileNature { shell->content_types_among(file, runnable_content_types()), has_execute_permission(file) };
    };
    after_blocking(app, inspect, [app, file = *file, responder = std::move(responder)](std::optional<FileNature> nature) mutable {
        // No nature means the blocking job delivered no result, and the page gets the shared
        // failure text.
        if (!nature)
            return responder.reject(std::string(BACKGROUND_TASK_FAILED));
        // The decision rests on both findings, the matching runnable content types and the execute
        // permission, and a refusal's text goes to the page unchanged.
        if (auto refusal = refusal_to_open(file, *nature))
            return responder.reject(*refusal);
        app.shell->open_path(file, answer_when_opened(std::move(responder)));
    });
}

void open_external(const AppHandle& app, Args& args, Responder responder)
{
    const std::string& url = args.string("url");
    // Checked before the shell sees the text, so a file or custom scheme is refused with the
    // shared message.
    if (!is_external_url(url)) {
        responder.reject(std::string(EXTERNAL_URL_REFUSED));
        return;
    }
    app.shell->open_with_default_handler(url, answer_when_opened(std::move(responder)));
}

void platform_name(const AppHandle&, Args&, Responder responder)
{
    responder.resolve("linux");
}

void trigger_save_in_editor(const AppHandle& app, Args&, Responder responder)
{
    // The answer is null whether or not a window existed or the script found a control.
    if (auto window = main_window(app))
        (void)window->evaluate_script(std::string(trigger_save_script));
    responder.resolve(nullptr);
}

} // namespace

bool is_external_url(std::string_view url)
{
    return url.starts_with("http://") || url.starts_with("https://");
}

CommandTable shell_commands()
{
    return {
        { "go_home", Runs::AtOnce, {}, go_home },
        { "open_path", Runs::AtOnce, { { "path", ArgType::String } }, open_path },
        { "open_external", Runs::AtOnce, { { "url", ArgType::String } }, open_external },
        { "platform_name", Runs::AtOnce, {}, platform_name },
        { "trigger_save_in_editor", Runs::AtOnce, {}, trigger_save_in_editor },
    };
}

} // namespace lumivane::commands
