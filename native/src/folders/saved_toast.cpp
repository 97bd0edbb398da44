/*
 * Builds the toast payload from a written file's path and size, serializes it as ordered JSON,
 * wraps that in a guarded call to the page's helper, and queues the script in the main window.
 */
#include "folders/saved_toast.h"

#include "core/path_names.h"
#include "runtime/logging.h"

#include <nlohmann/json.hpp>

namespace lumivane::folders {

SavedToastPayload saved_toast_payload(const std::filesystem::path& path, std::uint64_t size)
{
    // A path without a file name is shown as "document.pdf"; the full path text is kept either
    // way.
    return SavedToastPayload { file_name_text(path).value_or("document.pdf"), path_text(path), size };
}

std::string to_json_text(const SavedToastPayload& payload)
{
    // ordered_json keeps keys in insertion order; a plain json object would sort them
    // alphabetically.
    nlohmann::ordered_json json;
    json["name"] = payload.name;
    json["path"] = payload.path;
    json["size"] = payload.size;
    return json.dump();
}

std::string saved_toast_script(const SavedToastPayload& payload)
{
    // The JSON text is a valid object literal: every quote and backslash inside is escaped.
    return "if (window.__lumivaneShowSavedToast) { window.__lumivaneShowSavedToast(" + to_json_text(payload)
        + "); } else { console.warn('[lumivane] toast helper not yet installed'); }";
}

void show_saved_toast(Shell& shell, const std::filesystem::path& path, std::uint64_t size)
{
    auto payload = saved_toast_payload(path, size);
    auto window = shell.main_window();
    // Without a main window the toast is dropped silently, before anything is logged.
    if (!window)
        return;
    log::info(log::COMMANDS, "[mirror] dispatching saved toast for {}", payload.path);
    if (auto queued = window->evaluate_script(saved_toast_script(payload)); queued.is_error())
        log::warn(log::COMMANDS, "[mirror] eval failed: {}", queued.error().message());
}

} // namespace lumivane::folders
