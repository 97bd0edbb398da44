#include "run.h"

#include "app_context.h"
#include "commands/all_commands.h"
#include "commands/invoke_handler.h"
#include "embedded_assets.h"
#include "gtk_shell.h"
#include "shell_operations.h"
#include "single_instance.h"
#include "runtime/logging.h"
#include "app/setup.h"
#include "config/wall_clock_bounds.h"
#include "secret_service_key_store.h"
#include "state/app_state.h"
#include "state/http_session.h"

#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace lumivane::shell {

namespace {

// What the command-line handler needs; it lives until the process ends.
struct Running {
    AppHandle app;
    commands::CommandIndex commands;
    GtkShell* shell;
    std::shared_ptr<HandOverBound> hand_over; // only while a hand-over has begun
    std::chrono::milliseconds secret_service_bound;
    bool set_up { false };
};

[[noreturn]] void fatal(const std::string& message, int status = 1)
{
    std::fprintf(stderr, "lumivane: %s\n", message.c_str());
    std::fflush(stderr);
    std::_Exit(status);
}

int on_command_line(GApplication*, GApplicationCommandLine* command_line, gpointer data)
{
    auto& running = *static_cast<Running*>(data);
    // The first launch sets the application up; a later one only hands its command line
    // over, and its own process then ends with this status.
    if (running.set_up) {
        receive_later_launch(running.app, command_line);
        return 0;
    }
    running.set_up = true;
    // The command line reaches this handler only in the running instance: a launch that
    // was handing over has become it (the one that answered has left the bus).
    if (running.hand_over)
        running.hand_over->turn_off();
    auto choose_key_store = [secret_service_bound = running.secret_service_bound](const std::filesystem::path& data_folder) {
        return platform::choose_cookie_key_store(data_folder, secret_service_bound);
    };
    auto result = setup(running.app, arguments_of(command_line), inject_script_text(), choose_key_store);
    if (result.is_error())
        fatal("setup failed: " + result.error().message());
    return 0;
}

bool asks_for_automation(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--automation") == 0)
            return true;
    }
    return false;
}

} // namespace

void run(int argc, char** argv)
{
    // 1. Logging.
    log::init_from_environment();

    // 2-3. The application. GApplication's uniqueness on the session bus is the
    //      single-instance facility; dialogs and the opener are the shell's own.
    const auto& identity = config::app_config();
    std::string identifier(identity.identifier);
    // The launcher entry matches windows to it by this class name.
    g_set_prgname(identifier.c_str());
    const auto bounds = config::wall_clock_bounds();
    const InstanceWait wait { bounds.instance_notice, bounds.instance_give_up };
    auto started = std::chrono::steady_clock::now();
    auto role = wait_for_running_instance(identifier, wait);
    if (role.is_error())
        fatal(role.error().message());
    std::shared_ptr<HandOverBound> hand_over;
    if (role.value() == LaunchRole::HandOver)
        hand_over = HandOverBound::start(wait.give_up_after - (std::chrono::steady_clock::now() - started), wait.give_up_after);
    GtkApplication* application = gtk_application_new(identifier.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE);
    if (!application)
        fatal("the application could not be built");

    // 4-5. The state, with the one HTTP client and its empty cookie jar.
    auto http_session = HttpSession::create();
    if (http_session.is_error())
        fatal("the HTTP client could not be built: " + http_session.error().message());
    auto state = std::make_shared<AppState>(http_session.release_value(), std::make_shared<FolderStore>());

    // 6. The compiled-in configuration.
    auto context = build_app_context();
    if (context.is_error())
        fatal("creating the configuration failed: " + context.error().message(), 101);

    // 7. The dispatcher and the setup hook. Nothing here is ever torn down: the process
    //    ends with the event loop.
    auto* shell = new GtkShell(application, asks_for_automation(argc, argv));
    auto* runtime = new TaskRuntime();
    auto commands = commands::CommandIndex::create(commands::all_commands());
    if (commands.is_error())
        fatal(commands.error().message());
    auto* running = new Running { AppHandle { state, shell, runtime }, commands.release_value(), shell, std::move(hand_over),
        bounds.secret_service_answer };
    shell->set_call_handler([running](commands::Invocation call, commands::Responder responder) {
        commands::invoke_handler(running->app, running->commands, std::move(call), std::move(responder));
    });
    auto* operations = new ShellOperations(application, [shell] { return shell->gtk_main_window(); },
        std::vector<std::string>(argv, argv + argc));
    shell->set_operation_handler([operations](std::string_view page, commands::Invocation call, commands::Responder responder) {
        operations->handle(page, std::move(call), std::move(responder));
    });
    g_signal_connect(application, "command-line", G_CALLBACK(on_command_line), running);
    g_signal_connect(application, "startup", G_CALLBACK(+[](GApplication*, gpointer icon) {
        gtk_window_set_default_icon(GDK_PIXBUF(icon));
    }), context.value().default_window_icon.release());

    // 8-9. The event loop; the process ends with it, running nothing of its own at exit.
    int status = g_application_run(G_APPLICATION(application), argc, argv);
    std::fflush(nullptr);
    std::_Exit(status);
}

} // namespace lumivane::shell
