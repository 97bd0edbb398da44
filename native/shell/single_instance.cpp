#include "single_instance.h"

#include "glib_ptr.h"
#include "runtime/logging.h"
#include "folders/pending_pdf.h"

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

namespace lumivane::shell {

namespace {

using Clock = std::chrono::steady_clock;

struct ContextDeleter {
    void operator()(GMainContext* context) const { g_main_context_unref(context); }
};

// The unique bus name that owns `name`, asked of the bus itself (which always answers at
// once); nothing when no one owns it.
std::optional<std::string> name_owner(GDBusConnection* bus, const std::string& name)
{
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
        "org.freedesktop.DBus", "GetNameOwner", g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(s)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (!reply)
        return std::nullopt;
    const gchar* owner = nullptr;
    g_variant_get(reply, "(&s)", &owner);
    std::string text(owner);
    g_variant_unref(reply);
    return text;
}

enum class Heard { Nothing, Answer, Silence, Failure };

struct Probe {
    Heard heard { Heard::Nothing };
};

void on_probe_answered(GObject* source, GAsyncResult* result, gpointer data)
{
    auto& probe = *static_cast<Probe*>(data);
    GError* raw = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw);
    GErrorPtr error(raw);
    if (reply) {
        g_variant_unref(reply);
        probe.heard = Heard::Answer;
    } else if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) {
        probe.heard = Heard::Silence;
    } else {
        probe.heard = Heard::Failure;
    }
}

gboolean say_waiting(gpointer)
{
    std::fprintf(stderr, "lumivane: waiting for the running instance to answer...\n");
    std::fflush(stderr);
    return G_SOURCE_REMOVE;
}

} // namespace

struct HandOverBound::Watch {
    std::mutex mutex;
    std::condition_variable changed;
    bool off { false };
};

HandOverBound::HandOverBound(std::shared_ptr<Watch> watch)
    : m_watch(std::move(watch))
{
}

std::shared_ptr<HandOverBound> HandOverBound::start(std::chrono::steady_clock::duration left, std::chrono::milliseconds bound)
{
    auto watch = std::make_shared<Watch>();
    std::thread([watch, deadline = Clock::now() + left, bound] {
        std::unique_lock lock(watch->mutex);
        if (watch->changed.wait_until(lock, deadline, [&] { return watch->off; }))
            return;
        std::fprintf(stderr, "lumivane: %s\n", running_instance_silent_text(bound).c_str());
        std::fflush(stderr);
        std::_Exit(1);
    }).detach();
    return std::shared_ptr<HandOverBound>(new HandOverBound(std::move(watch)));
}

void HandOverBound::turn_off()
{
    {
        std::lock_guard guard(m_watch->mutex);
        if (m_watch->off)
            return;
        m_watch->off = true;
    }
    m_watch->changed.notify_all();
    log::info(log::ROOT, "[single-instance] this launch became the running instance; the hand-over time-out is off");
}

std::string running_instance_silent_text(std::chrono::milliseconds waited)
{
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(waited).count();
    return "the running Lumivane did not answer within " + std::to_string(seconds)
        + " seconds; giving up without opening anything";
}

Result<LaunchRole> wait_for_running_instance(const std::string& application_id, const InstanceWait& wait)
{
    GDBusConnection* raw_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    // Without a session bus GApplication runs on its own anyway.
    if (!raw_bus)
        return LaunchRole::Instance;
    auto bus = GObjectPtr<GDBusConnection>::adopt(raw_bus);
    if (!name_owner(bus.get(), application_id))
        return LaunchRole::Instance;

    // The running instance answers its action list from its main loop, the same loop that
    // receives the command line, so an answer means the hand-over will be served. A busy
    // instance (a keyring prompt, a stalled disk) answers late; a second instance beside it
    // would share its data files, so the only ways on are its answer or its leaving the bus.
    std::unique_ptr<GMainContext, ContextDeleter> context(g_main_context_new());
    g_main_context_push_thread_default(context.get());
    Probe probe;
    g_dbus_connection_call(bus.get(), application_id.c_str(), application_object_path(application_id).c_str(),
        "org.gtk.Actions", "List", nullptr, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
        static_cast<int>(wait.give_up_after.count()), nullptr, on_probe_answered, &probe);
    GSource* notice = g_timeout_source_new(static_cast<guint>(wait.notice_after.count()));
    g_source_set_callback(notice, say_waiting, nullptr, nullptr);
    g_source_attach(notice, context.get());
    while (probe.heard == Heard::Nothing)
        g_main_context_iteration(context.get(), TRUE);
    g_source_destroy(notice);
    g_source_unref(notice);
    g_main_context_pop_thread_default(context.get());

    switch (probe.heard) {
    case Heard::Answer:
        return LaunchRole::HandOver;
    case Heard::Silence:
        return Error(running_instance_silent_text(wait.give_up_after));
    default:
        // The owner left the bus without answering (it ended), or something else holds the
        // name and refused the call: only the first may become an instance here.
        if (!name_owner(bus.get(), application_id)) {
            log::info(log::ROOT, "[single-instance] the running instance left the bus; starting one of our own");
            return LaunchRole::Instance;
        }
        return LaunchRole::HandOver;
    }
}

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
    folders::on_second_instance(app, arguments, working_directory);
}

} // namespace lumivane::shell
