// Stands in for a running instance that is quitting: it owns the application's name on the
// session bus, answers the first call to its action list and leaves the bus as it does so
// (it gives the name up before the answer goes out, then ends).
//
//   lumivane-bus-name-stand-in com.lumivane.desktop
//
// Prints "owning" once the name is its own and "answered" after the answer is sent.

#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const char* const INTROSPECTION = R"(<node>
  <interface name="org.gtk.Actions">
    <method name="List"><arg type="as" name="list" direction="out"/></method>
  </interface>
</node>)";

struct StandIn {
    GMainLoop* loop { nullptr };
    guint owner_id { 0 };
};

void on_call(GDBusConnection* connection, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
    GDBusMethodInvocation* invocation, gpointer data)
{
    auto& stand_in = *static_cast<StandIn*>(data);
    if (std::string(method) != "List") {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", "only List");
        return;
    }
    // The name is free before the caller hears the answer.
    g_bus_unown_name(stand_in.owner_id);
    g_dbus_connection_flush_sync(connection, nullptr, nullptr);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(as)", nullptr));
    g_dbus_connection_flush_sync(connection, nullptr, nullptr);
    std::printf("answered\n");
    std::fflush(stdout);
    g_main_loop_quit(stand_in.loop);
}

const GDBusInterfaceVTable VTABLE = { on_call, nullptr, nullptr, {} };

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s APPLICATION-ID\n", argv[0]);
        return 2;
    }
    std::string name = argv[1];
    std::string path = "/" + name;
    for (char& c : path) {
        if (c == '.')
            c = '/';
        else if (c == '-')
            c = '_';
    }

    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        std::fprintf(stderr, "no session bus: %s\n", error->message);
        return 1;
    }
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(INTROSPECTION, nullptr);
    StandIn stand_in;
    stand_in.loop = g_main_loop_new(nullptr, FALSE);
    if (!g_dbus_connection_register_object(bus, path.c_str(), node->interfaces[0], &VTABLE, &stand_in, nullptr, &error)) {
        std::fprintf(stderr, "cannot export %s: %s\n", path.c_str(), error->message);
        return 1;
    }
    stand_in.owner_id = g_bus_own_name_on_connection(bus, name.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
        +[](GDBusConnection*, const gchar*, gpointer) {
            std::printf("owning\n");
            std::fflush(stdout);
        },
        +[](GDBusConnection*, const gchar* lost, gpointer) {
            std::fprintf(stderr, "the name %s is taken\n", lost);
            std::exit(1);
        },
        nullptr, nullptr);
    g_main_loop_run(stand_in.loop);
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    return 0;
}
