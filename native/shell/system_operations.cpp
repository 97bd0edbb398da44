// Application information, events, paths, OS information, file system, opener and
// process control among the shell's page operations.

#include "config/app_config.h"
#include "app/capability.h"
#include "window/main_window.h"
#include "app/os_information.h"
#include "app/page_events.h"
#include "app/path_operations.h"
#include "glib_ptr.h"
#include "shell_operations.h"
#include "system_opener.h"

#include <fmt/format.h>
#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>

namespace lumivane::shell {

namespace {

using nlohmann::json;

using Query = std::function<Result<json>(const OperationContext&, const json& args)>;

// Turns a synchronous query into an operation body: the query runs during the call, and its
// Result, whether a value or an error, goes to the responder through answer_with, so the page is
// answered before the body returns.
OperationBody answering(Query query)
{
    return [query = std::move(query)](const OperationContext& context, const json& args, commands::Responder responder) {
        answer_with(responder, query(context, args));
    };
}

// Answers the same JSON on every call and ignores the arguments; app.bundle_type, for example,
// always answers null.
OperationBody constant(json value)
{
    return answering([value = std::move(value)](const OperationContext&, const json&) -> Result<json> { return value; });
}

// Every call fails with the same text, whatever the arguments.
OperationBody constant_error(std::string text)
{
    return answering([text = std::move(text)](const OperationContext&, const json&) -> Result<json> { return Error(text); });
}

// Path operations on the text of the argument "path".
OperationBody on_path(std::function<json(const std::string& path, const json& args)> operation)
{
    return answering([operation = std::move(operation)](const OperationContext&, const json& args) -> Result<json> {
        // A missing or non-string "path" ends the call here with string_argument's error, before
        // the path operation runs.
        auto path = TRY(string_argument(args, "path"));
        return operation(path, args);
    });
}

std::string current_directory()
{
    // GCharPtr frees the string from g_get_current_dir; when it is null the answer falls back to
    // "/".
    GCharPtr directory(g_get_current_dir());
    return directory ? directory.get() : "/";
}

// Maps a directory name sent by the page to a folder. The eight XDG special folders come first and
// can be unset, which answers nullopt, and resolve_directory reports that as an unknown folder.
// The other names always answer a folder. The app_ names append the configured identifier, so a
// data folder "/home/u/.local/share" with identifier "x" gives "/home/u/.local/share/x". Matching
// is exact: "Desktop" is not "desktop".
std::optional<std::string> base_directory(std::string_view name)
{
    auto app_folder = [](const char* base) { return std::string(base) + "/" + std::string(config::app_config().identifier); };
    struct Special {
        std::string_view name;
        GUserDirectory directory;
    };
    constexpr Special SPECIAL[] = {
        { "desktop", G_USER_DIRECTORY_DESKTOP }, { "document", G_USER_DIRECTORY_DOCUMENTS },
        { "download", G_USER_DIRECTORY_DOWNLOAD }, { "music", G_USER_DIRECTORY_MUSIC },
        { "picture", G_USER_DIRECTORY_PICTURES }, { "public", G_USER_DIRECTORY_PUBLIC_SHARE },
        { "template", G_USER_DIRECTORY_TEMPLATES }, { "video", G_USER_DIRECTORY_VIDEOS },
    };
    for (const auto& special : SPECIAL) {
        if (special.name == name) {
            const char* folder = g_get_user_special_dir(special.directory);
            return folder ? std::optional<std::string>(folder) : std::nullopt;
        }
    }
    if (name == "home")
        return std::string(g_get_home_dir());
    if (name == "data")
        return std::string(g_get_user_data_dir());
    if (name == "config")
        return std::string(g_get_user_config_dir());
    if (name == "cache")
        return std::string(g_get_user_cache_dir());
    if (name == "runtime")
        return std::string(g_get_user_runtime_dir());
    if (name == "temp")
        return std::string(g_get_tmp_dir());
    if (name == "app_data")
        return app_folder(g_get_user_data_dir());
    if (name == "app_config")
        return app_folder(g_get_user_config_dir());
    if (name == "app_cache")
        return app_folder(g_get_user_cache_dir());
    // Any other name is unknown and makes resolve_directory fail.
    return std::nullopt;
}

Result<json> resolve_directory(const OperationContext&, const json& args)
{
    auto name = TRY(string_argument(args, "directory"));
    auto base = base_directory(name);
    if (!base)
        return Error(fmt::format("the folder \"{}\" is unknown on this system", name));
    // "path" is optional. Without it, an empty string is joined onto the base.
    auto path = optional_string_argument(args, "path");
    return json(paths::join({ *base, path.value_or("") }));
}

OperationTable path_operations()
{
    return {
        { "path.basename", on_path([](const std::string& path, const json& args) -> json {
             return paths::basename(path, optional_string_argument(args, "ext"));
         }) },
        { "path.dirname", on_path([](const std::string& path, const json&) -> json { return paths::dirname(path); }) },
        { "path.extname", on_path([](const std::string& path, const json&) -> json { return paths::extname(path); }) },
        { "path.is_absolute", on_path([](const std::string& path, const json&) -> json { return paths::is_absolute(path); }) },
        { "path.normalize", on_path([](const std::string& path, const json&) -> json { return paths::normalize(path); }) },
        { "path.join", answering([](const OperationContext&, const json& args) -> Result<json> {
             // TRY inside the expression fails the call on a missing or ill-typed "paths" list
             // before anything is joined.
             return json(paths::join(TRY(string_list_argument(args, "paths"))));
         }) },
        { "path.resolve", answering([](const OperationContext&, const json& args) -> Result<json> {
             // Relative parts are resolved against the process's current directory as it is at the
             // time of the call.
             return json(paths::resolve(TRY(string_list_argument(args, "paths")), current_directory()));
         }) },
        { "path.resolve_directory", answering(resolve_directory) },
    };
}

// Listeners live in the page; the shell only checks the grant and the name.
Result<json> check_listener(const OperationContext&, const json& args)
{
    // Nothing is registered here. The event name is only validated, so both listen and unlisten
    // answer null once the name passes.
    auto event = TRY(string_argument(args, "event"));
    TRY(check_event_name(event));
    return json(nullptr);
}

Result<json> emit_to_main_window(const OperationContext& context, const json& args)
{
    auto event = TRY(string_argument(args, "event"));
    TRY(check_event_name(event));
    // With no main window the emit still succeeds and the event goes nowhere. An absent "payload"
    // is sent as null.
    if (context.window)
        TRY(context.window->emit(event, args.contains("payload") ? args["payload"] : json(nullptr)));
    return json(nullptr);
}

// The target is a label, or an object with one; only "main" has listeners.
Result<json> emit_to(const OperationContext& context, const json& args)
{
    // label stays null when "target" is absent, and an object without "label" also gives null, so
    // both cases are rejected as not a string.
    json label;
    if (auto target = args.find("target"); target != args.end())
        label = target->is_object() ? target->value("label", json()) : *target;
    if (!label.is_string())
        return Error("argument \"target\" must be a window label");
    // A target other than the main window still has its event name validated, but nothing is
    // delivered and the call answers null.
    if (label.get<std::string>() != MAIN_WINDOW_LABEL) {
        auto event = TRY(string_argument(args, "event"));
        TRY(check_event_name(event));
        return json(nullptr);
    }
    return emit_to_main_window(context, args);
}

OperationTable event_operations()
{
    return {
        { "event.listen", answering(check_listener) },
        { "event.unlisten", answering(check_listener) },
        { "event.emit", answering(emit_to_main_window) },
        { "event.emit_to", answering(emit_to) },
    };
}

OperationTable app_operations()
{
    // The config is read once, when the table is built, and its values are frozen into constant
    // answers. shell_version likewise takes the running WebKit library's version at that time.
    const auto& app = config::app_config();
    return {
        // Not installed from a package format the shell knows.
        { "app.bundle_type", constant(nullptr) },
        { "app.identifier", constant(std::string(app.identifier)) },
        { "app.name", constant(std::string(app.product_name)) },
        { "app.version", constant(std::string(app.version)) },
        { "app.shell_version", constant(fmt::format("WebKitGTK {}.{}.{}", webkit_get_major_version(),
                                    webkit_get_minor_version(), webkit_get_micro_version())) },
    };
}

OperationTable os_operations()
{
    // Builds an operation that calls os_information() on each query and answers the one field that
    // pick selects.
    auto field = [](std::function<json(const OsInformation&)> pick) {
        return answering([pick = std::move(pick)](const OperationContext&, const json&) -> Result<json> {
            return pick(os_information());
        });
    };
    return {
        { "os.arch", field([](const OsInformation& os) -> json { return os.arch; }) },
        { "os.exe_extension", field([](const OsInformation& os) -> json { return os.exe_extension; }) },
        { "os.family", field([](const OsInformation& os) -> json { return os.family; }) },
        { "os.locale", field([](const OsInformation& os) -> json { return os.locale ? json(*os.locale) : json(nullptr); }) },
        { "os.os_type", field([](const OsInformation& os) -> json { return os.os_type; }) },
        { "os.platform", field([](const OsInformation& os) -> json { return os.platform; }) },
        { "os.version", field([](const OsInformation& os) -> json { return os.version; }) },
    };
}

// The path scopes are empty: every path is refused before anything is looked at.
Result<json> refuse_path(const OperationContext&, const json& args)
{
    // A bad or missing "path" argument is reported before the scope check, so the page gets the
    // argument error rather than a refusal.
    auto path = TRY(string_argument(args, "path"));
    if (!path_in_scope(path))
        return Error(path_refused_text(path));
    return Error("no path is in scope");
}

OperationTable file_operations()
{
    OperationTable table;
    // These eight operations share refuse_path, so each one fails whatever path it is given.
    for (auto name : { "fs.exists", "fs.mkdir", "fs.read_dir", "fs.read_file", "fs.read_text_file", "fs.read_text_file_lines",
             "opener.open_path", "opener.reveal_item_in_dir" })
        table.emplace_back(name, answering(refuse_path));
    // A line reader can only come from read_text_file_lines, which refuses every path.
    table.emplace_back("fs.read_text_file_lines_next", constant_error("there is no open file with this resource id"));
    // The URL is checked synchronously, and a bad argument or an out-of-scope URL is rejected
    // before any launch starts.
    table.emplace_back("opener.open_url", [](const OperationContext&, const json& args, commands::Responder responder) {
        auto url = string_argument(args, "url");
        if (url.is_error())
            return responder.reject(url.error().message());
        if (!opener_url_in_scope(url.value()))
            return responder.reject(opener_url_refused_text(url.value()));
        // The shared_ptr lets the copyable LaunchAnswer carry the responder until the asynchronous
        // launch reports back on the UI thread, and the responder then resolves or rejects exactly
        // once.
        auto shared = std::make_shared<commands::Responder>(std::move(responder));
        open_url_or_path(url.value(), [shared](Result<void> opened) {
            if (opened.is_error())
                shared->reject(opened.error().message());
            else
                shared->resolve(nullptr);
        });
    });
    return table;
}

[[noreturn]] void exit_now(int status)
{
    // Flushes every C stdio stream, then _Exit ends the process without atexit handlers, static
    // destructors or GTK teardown. A caller's responder is never answered.
    std::fflush(nullptr);
    std::_Exit(status);
}

// Starts this program again with its own arguments, then ends this process. The bus name
// is given up first, or the new process would hand its launch back to this one.
Result<json> restart(const OperationContext& context, const json&)
{
    if (context.launch_arguments.empty())
        return Error("the program's own command line is unknown");
    // Errors from closing the connection are ignored. A process with no bus connection skips this
    // step.
    if (GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(context.application)))
        g_dbus_connection_close_sync(bus, nullptr, nullptr);
    std::vector<gchar*> argv;
    // /proc/self/exe names the running executable even when argv[0] was relative or found through
    // PATH. If reading the link fails, argv[0] from the launch is used instead. The argv entries
    // borrow from program and launch_arguments, and both outlive the spawn call.
    GCharPtr program(g_file_read_link("/proc/self/exe", nullptr));
    argv.push_back(program ? program.get() : const_cast<gchar*>(context.launch_arguments[0].c_str()));
    for (size_t i = 1; i < context.launch_arguments.size(); ++i)
        argv.push_back(const_cast<gchar*>(context.launch_arguments[i].c_str()));
    argv.push_back(nullptr);
    GError* raw = nullptr;
    // If the spawn fails, the GError is answered as the error and this process keeps running.
    if (!g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &raw))
        return error_from(GErrorPtr(raw));
    // The new process is started but not waited for; this one ends at once.
    exit_now(0);
}

OperationTable process_operations()
{
    return {
        { "process.exit", answering([](const OperationContext&, const json& args) -> Result<json> {
             // An absent "code" exits with 0. A present code must be a JSON integer, so 1.5 or "1"
             // is rejected and the process keeps running.
             auto code = args.find("code");
             if (code != args.end() && !code->is_number_integer())
                 return Error("argument \"code\" must be an integer");
             exit_now(code == args.end() ? 0 : code->get<int>());
         }) },
        { "process.restart", answering(restart) },
    };
}

} // namespace

OperationTable system_operations()
{
    // Concatenates the facility tables in this order into one table.
    OperationTable all;
    for (auto facility : { app_operations(), event_operations(), path_operations(), os_operations(), file_operations(),
             process_operations() })
        all.insert(all.end(), facility.begin(), facility.end());
    return all;
}

} // namespace lumivane::shell
