#include "single_instance.h"

#include "glib_ptr.h"
#include "runtime/logging.h"
#include "folders/pending_pdf.h"

#include <nlohmann/json.hpp>

namespace lumivane::shell {

namespace {

// Whether the error says that the owner of the name never answered, as opposed to there
// being no owner at all or an owner that answered with an error.
bool is_unanswered(const GError* error)
{
    return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)
        || g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY)
        || g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT)
        || g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMED_OUT);
}

} // namespace

std::string application_object_path(const std::string& application_id)
{
    std::string path = "/" + application_id;
    for (char& c : path) {
        if (c == '.')
            c = '/';
        else if (c == '-')
            c = '_';
    }
    return path;
}

GApplicationFlags single_instance_flags(const std::string& application_id, std::chrono::milliseconds timeout)
{
    constexpr auto UNIQUE = G_APPLICATION_HANDLES_COMMAND_LINE;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus)
        return UNIQUE;
    auto owned_bus = GObjectPtr<GDBusConnection>::adopt(bus);
    // The running instance answers its action list from its main loop, the same loop that
    // would receive the command line, so an answer here means the hand-over will be served.
    GError* raw = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, application_id.c_str(),
        application_object_path(application_id).c_str(), "org.gtk.Actions", "List", nullptr, nullptr,
        G_DBUS_CALL_FLAGS_NO_AUTO_START, static_cast<int>(timeout.count()), nullptr, &raw);
    if (reply) {
        g_variant_unref(reply);
        return UNIQUE;
    }
    GErrorPtr error(raw);
    if (!is_unanswered(error.get()))
        return UNIQUE;
    log::warn(log::ROOT, "[single-instance] the running instance does not answer ({}); starting one of our own",
        error ? error->message : "no reply");
    return GApplicationFlags(G_APPLICATION_HANDLES_COMMAND_LINE | G_APPLICATION_NON_UNIQUE);
}

std::vector<std::string> arguments_of(GApplicationCommandLine* command_line)
{
    int argc = 0;
    gchar** argv = g_application_command_line_get_arguments(command_line, &argc);
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i)
        arguments.emplace_back(argv[i]);
    g_strfreev(argv);
    return arguments;
}

void receive_later_launch(const AppHandle& app, GApplicationCommandLine* command_line)
{
    auto arguments = arguments_of(command_line);
    const char* cwd = g_application_command_line_get_cwd(command_line);
    std::string working_directory = cwd ? cwd : "";
    log::debug(log::ROOT, "[single-instance] later launch: {} in {}",
        nlohmann::json(arguments).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
        nlohmann::json(working_directory).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    folders::on_second_instance(app, arguments, working_directory);
}

} // namespace lumivane::shell
