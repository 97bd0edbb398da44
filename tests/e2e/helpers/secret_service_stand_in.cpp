// Stands in for a slow Secret Service: it owns "org.freedesktop.secrets" on the session bus
// and answers every call with an error only after DELAY-MS milliseconds (longer than the
// application waits for it). Once the name is its own it starts the program it was given,
// and ends with it. It is killed when the process that started it ends, and takes the
// program with it: WebKitWebDriver ends a session by killing the browser it started, which
// here is the bus wrapper around this stand-in, not the application.
//
//   lumivane-secret-service-stand-in DELAY-MS PROGRAM [ARGUMENT...]

#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct StandIn {
    GDBusConnection* bus { nullptr };
    GMainLoop* loop { nullptr };
    guint delay_ms { 0 };
    int exit_status { 0 };
};

StandIn stand_in;

gboolean answer_late(gpointer data)
{
    auto* call = static_cast<GDBusMessage*>(data);
    GDBusMessage* reply = g_dbus_message_new_method_error(call, "org.freedesktop.DBus.Error.Failed", "%s", "answered too late");
    g_dbus_connection_send_message(stand_in.bus, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
    g_object_unref(reply);
    g_object_unref(call);
    return G_SOURCE_REMOVE;
}

// On the connection's worker thread: each call to the service is answered later, on the
// main loop.
GDBusMessage* on_message(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer)
{
    if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL)
        return message;
    g_timeout_add(stand_in.delay_ms, answer_late, message);
    return nullptr;
}

// Kills the calling process once its parent ends, or at once if the parent is already gone.
void die_with_parent(pid_t parent)
{
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        raise(SIGKILL);
}

void program_dies_with_stand_in(gpointer stand_in_pid)
{
    die_with_parent(static_cast<pid_t>(GPOINTER_TO_INT(stand_in_pid)));
}

void on_program_ended(GPid pid, gint status, gpointer)
{
    g_spawn_close_pid(pid);
    stand_in.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    g_main_loop_quit(stand_in.loop);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s DELAY-MS PROGRAM [ARGUMENT...]\n", argv[0]);
        return 2;
    }
    die_with_parent(getppid());
    stand_in.delay_ms = static_cast<guint>(std::strtoul(argv[1], nullptr, 10));
    GError* error = nullptr;
    stand_in.bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!stand_in.bus) {
        std::fprintf(stderr, "no session bus: %s\n", error->message);
        return 1;
    }
    stand_in.loop = g_main_loop_new(nullptr, FALSE);
    g_dbus_connection_add_filter(stand_in.bus, on_message, nullptr, nullptr);
    GVariant* owned = g_dbus_connection_call_sync(stand_in.bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", "org.freedesktop.secrets", 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        &error);
    guint32 answer = 0;
    if (owned) {
        g_variant_get(owned, "(u)", &answer);
        g_variant_unref(owned);
    }
    if (answer != 1) {
        std::fprintf(stderr, "the Secret Service's name is taken\n");
        return 1;
    }
    std::fprintf(stderr, "[secret-service-stand-in] owning org.freedesktop.secrets; answering after %u ms\n", stand_in.delay_ms);
    GPid pid = 0;
    if (!g_spawn_async(nullptr, argv + 2, nullptr, static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_CHILD_INHERITS_STDIN),
            program_dies_with_stand_in, GINT_TO_POINTER(getpid()), &pid, &error)) {
        std::fprintf(stderr, "cannot start %s: %s\n", argv[2], error->message);
        return 1;
    }
    g_child_watch_add(pid, on_program_ended, nullptr);
    g_main_loop_run(stand_in.loop);
    return stand_in.exit_status;
}
