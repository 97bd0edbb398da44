/*
 * Hands URLs, files and folders to the desktop's default handlers through GIO, asks the session's
 * file manager to show a file inside its folder, and tests a file's content type against a list of
 * types. Launches finish asynchronously: each answer callback travels to GIO as heap user data and
 * is called once, when the launch ends. reveal_file reports success as soon as its request is
 * sent, and opens the folder itself when the file manager cannot be reached or refuses.
 */
#include "system_opener.h"

#include "core/system_error.h"
#include "glib_ptr.h"

#include <gio/gio.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <memory>

namespace lumivane::shell {

namespace {

// How much of a file GIO itself reads to tell its type.
constexpr std::size_t SNIFFED_BYTES = 4096;

void on_launched(GObject*, GAsyncResult* result, gpointer data)
{
    // Owning the heap answer here deletes it after its one call, on either path.
    std::unique_ptr<LaunchAnswer> answer(static_cast<LaunchAnswer*>(data));
    GError* raw = nullptr;
    if (!g_app_info_launch_default_for_uri_finish(result, &raw)) {
        (*answer)(error_from(GErrorPtr(raw)));
        return;
    }
    (*answer)({});
}

void launch_uri(const char* uri, LaunchAnswer answer)
{
    g_app_info_launch_default_for_uri_async(uri, nullptr, nullptr, on_launched, new LaunchAnswer(std::move(answer)));
}

std::string uri_for_path(const std::filesystem::path& path)
{
    auto file = GObjectPtr<GFile>::adopt(g_file_new_for_path(path.c_str()));
    GCharPtr uri(g_file_get_uri(file.get()));
    return uri.get();
}

void on_show_items_answered(GObject* source, GAsyncResult* result, gpointer data)
{
    // The folder URI was handed over by reveal_file and is freed here whatever the reply.
    GCharPtr folder_uri(static_cast<gchar*>(data));
    GError* raw = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw);
    if (reply) {
        g_variant_unref(reply);
        return;
    }
    GErrorPtr error(raw);
    // When the file manager refuses or is absent, the folder is opened with its default handler
    // instead. That fallback's own outcome is ignored.
    launch_uri(folder_uri.get(), [](Result<void>) {});
}

} // namespace

void open_url_or_path(const std::string& text, LaunchAnswer answer)
{
    GCharPtr scheme(g_uri_parse_scheme(text.c_str()));
    // Text with a scheme, such as "file:" or "mailto:", goes straight to the URI handler; anything
    // else, such as "report.pdf", is treated as a path.
    if (scheme) {
        launch_uri(text.c_str(), std::move(answer));
        return;
    }
    open_file(text, std::move(answer));
}

void open_file(const std::filesystem::path& path, LaunchAnswer answer)
{
    launch_uri(uri_for_path(path).c_str(), std::move(answer));
}

Result<void> reveal_file(const std::filesystem::path& path)
{
    char resolved[PATH_MAX];
    // realpath resolves symlinks and relative parts, and fails with errno for a missing file, so
    // reveal_file errors only when the path does not resolve.
    if (!realpath(path.c_str(), resolved))
        return Error(system_error_text(errno), errno);
    std::filesystem::path canonical(resolved);
    std::string item_uri = uri_for_path(canonical);
    // Copied with g_strdup because ownership passes to whichever of on_show_items_answered or the
    // fallback below frees it.
    gchar* folder_uri = g_strdup(uri_for_path(canonical.parent_path()).c_str());

    GError* raw = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw);
    if (!bus) {
        GErrorPtr error(raw);
        GCharPtr owned(folder_uri);
        launch_uri(owned.get(), [](Result<void>) {});
        return {};
    }
    const char* items[] = { item_uri.c_str(), nullptr };
    g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", items, ""), nullptr,
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_show_items_answered, folder_uri);
    g_object_unref(bus);
    return {};
}

std::vector<std::string> file_content_types_among(const std::filesystem::path& path, const std::vector<std::string>& types)
{
    // The name alone, and the bytes alone, as GIO's own sniffing reads them: a name says
    // nothing certain about a file that a page wrote under a name of its choice.
    GCharPtr by_name(g_content_type_guess(path.filename().c_str(), nullptr, 0, nullptr));
    std::string head(SNIFFED_BYTES, '\0');
    std::ifstream in(path, std::ios::binary);
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    // A short file sets the stream's failure flag, so its real length comes from gcount: a
    // 100-byte file keeps 100 bytes. A file that cannot be opened keeps none.
    head.resize(in ? head.size() : static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    GCharPtr by_bytes(head.empty()
            ? nullptr
            : g_content_type_guess(nullptr, reinterpret_cast<const guchar*>(head.data()), head.size(), nullptr));
    std::vector<std::string> found;
    for (const auto& type : types) {
        // A type is kept when either guess is one of its kind. The list keeps the caller's order.
        if ((by_name && g_content_type_is_a(by_name.get(), type.c_str()))
            || (by_bytes && g_content_type_is_a(by_bytes.get(), type.c_str())))
            found.push_back(type);
    }
    return found;
}

} // namespace lumivane::shell
