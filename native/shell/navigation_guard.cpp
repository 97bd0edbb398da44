#include "navigation_guard.h"

#include "navigation_messages.h"

#include <fmt/format.h>

#include <filesystem>
#include <optional>
#include <system_error>

namespace lumivane::shell {

namespace {

using JudgedHook = std::function<bool(const std::string&)>;

bool holds_module(const std::filesystem::path& folder)
{
    std::error_code error;
    return std::filesystem::is_regular_file(folder / navigation_guard::MODULE_FILE, error);
}

// Installed: a folder named relative to the program's own; otherwise the build tree's.
std::optional<std::filesystem::path> module_folder()
{
    std::error_code error;
    auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        auto installed = (program.parent_path() / LUMIVANE_NAVIGATION_GUARD_RELATIVE_DIR).lexically_normal();
        if (holds_module(installed))
            return installed;
    }
    std::filesystem::path built = LUMIVANE_NAVIGATION_GUARD_BUILD_DIR;
    if (holds_module(built))
        return built;
    return std::nullopt;
}

gboolean on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer data)
{
    if (g_strcmp0(webkit_user_message_get_name(message), navigation_guard::JUDGED_MESSAGE) != 0)
        return FALSE;
    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(s)"))) {
        const char* url = nullptr;
        g_variant_get(parameters, "(&s)", &url);
        // The content process has obeyed the same decision already; the answer only
        // repeats it.
        (void)(*static_cast<JudgedHook*>(data))(url);
    }
    return TRUE;
}

// A refused navigation fails on its stand-in address; the engine's error page for it would
// replace the page the window stays on.
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, const char* failing_uri, GError*, gpointer)
{
    return g_strcmp0(failing_uri, navigation_guard::REFUSED_URL) == 0;
}

} // namespace

Result<void> install_navigation_guard(WebKitWebContext* context, const NavigationOrigins& origins)
{
    auto folder = module_folder();
    if (!folder)
        return Error(fmt::format("the navigation guard {} was found neither beside the program nor in {}",
            navigation_guard::MODULE_FILE, LUMIVANE_NAVIGATION_GUARD_BUILD_DIR));
    webkit_web_context_set_web_extensions_directory(context, folder->c_str());
    webkit_web_context_set_web_extensions_initialization_user_data(context,
        g_variant_new(navigation_guard::ORIGINS_FORMAT, origins.editor_url.c_str(), origins.base_url.c_str()));
    return {};
}

void listen_for_judged_navigations(WebKitWebView* view, JudgedHook hook)
{
    g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), nullptr);
    g_signal_connect_data(view, "user-message-received", G_CALLBACK(on_user_message), new JudgedHook(std::move(hook)),
        [](gpointer data, GClosure*) { delete static_cast<JudgedHook*>(data); }, GConnectFlags(0));
}

} // namespace lumivane::shell
