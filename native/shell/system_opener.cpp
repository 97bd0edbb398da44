#include "system_opener.h"

#include "core/system_error.h"
#include "glib_ptr.h"

#include <gio/gio.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace lumivane::shell {

namespace {

Result<void> launch_uri(const char* uri)
{
    GError* raw = nullptr;
    if (!g_app_info_launch_default_for_uri(uri, nullptr, &raw))
        return error_from(GErrorPtr(raw));
    return {};
}

std::string uri_for_path(const std::filesystem::path& path)
{
    auto file = GObjectPtr<GFile>::adopt(g_file_new_for_path(path.c_str()));
    GCharPtr uri(g_file_get_uri(file.get()));
    return uri.get();
}

void on_show_items_answered(GObject* source, GAsyncResult* result, gpointer data)
{
    GCharPtr folder_uri(static_cast<gchar*>(data));
    GError* raw = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw);
    if (reply) {
        g_variant_unref(reply);
        return;
    }
    GErrorPtr error(raw);
    (void)launch_uri(folder_uri.get());
}

} // namespace

Result<void> open_url_or_path(const std::string& text)
{
    GCharPtr scheme(g_uri_parse_scheme(text.c_str()));
    if (scheme)
        return launch_uri(text.c_str());
    return open_file(text);
}

Result<void> open_file(const std::filesystem::path& path)
{
    return launch_uri(uri_for_path(path).c_str());
}

Result<void> reveal_file(const std::filesystem::path& path)
{
    char resolved[PATH_MAX];
    if (!realpath(path.c_str(), resolved))
        return Error(system_error_text(errno), errno);
    std::filesystem::path canonical(resolved);
    std::string item_uri = uri_for_path(canonical);
    gchar* folder_uri = g_strdup(uri_for_path(canonical.parent_path()).c_str());

    GError* raw = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw);
    if (!bus) {
        GErrorPtr error(raw);
        GCharPtr owned(folder_uri);
        return launch_uri(owned.get());
    }
    const char* items[] = { item_uri.c_str(), nullptr };
    g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", items, ""), nullptr,
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_show_items_answered, folder_uri);
    g_object_unref(bus);
    return {};
}

} // namespace lumivane::shell
