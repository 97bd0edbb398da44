// The dialogs of the shell's page operations: a native message box and the open and save
// dialogs. Each answers its call once, when the
// user closes it.

#include "config/app_config.h"
#include "file_dialogs.h"
#include "app/path_operations.h"
#include "shell_operations.h"

#include <fmt/format.h>

#include <memory>

namespace lumivane::shell {

namespace {

using nlohmann::json;

// Maps the page's "kind" names to GTK message types; find_named searches it by exact name.
struct MessageKind {
    std::string_view name;
    GtkMessageType type;
};

constexpr MessageKind MESSAGE_KINDS[] = {
    { "info", GTK_MESSAGE_INFO },
    { "warning", GTK_MESSAGE_WARNING },
    { "error", GTK_MESSAGE_ERROR },
};

struct MessageButtons {
    std::string_view name;
    GtkButtonsType buttons;
};

constexpr MessageButtons MESSAGE_BUTTONS[] = {
    { "ok", GTK_BUTTONS_OK },
    { "ok_cancel", GTK_BUTTONS_OK_CANCEL },
    { "yes_no", GTK_BUTTONS_YES_NO },
};

// A linear search over a fixed table; an unknown name gives nullptr, which show_message turns into
// a rejection.
template<typename Entry, size_t N>
const Entry* find_named(const Entry (&entries)[N], std::string_view name)
{
    for (const auto& entry : entries) {
        if (entry.name == name)
            return &entry;
    }
    return nullptr;
}

void on_message_response(GtkDialog* dialog, gint response, gpointer data)
{
    // Takes back the Responder that show_message allocated; the dialog is destroyed right here, so
    // this runs once and the Responder is freed after answering.
    std::unique_ptr<commands::Responder> responder(static_cast<commands::Responder*>(data));
    gtk_widget_destroy(GTK_WIDGET(dialog));
    // Only OK or Yes give true; Cancel, No, closing the window and destruction all give false.
    responder->resolve(response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES);
}

void show_message(const OperationContext& context, const json& args, commands::Responder responder)
{
    auto message = string_argument(args, "message");
    if (message.is_error()) {
        responder.reject(message.error().message());
        return;
    }
    // A missing kind or buttons falls back to info and ok, but a given unknown value, such as kind
    // "question", rejects the call.
    const MessageKind* kind = find_named(MESSAGE_KINDS, optional_string_argument(args, "kind").value_or("info"));
    const MessageButtons* buttons = find_named(MESSAGE_BUTTONS, optional_string_argument(args, "buttons").value_or("ok"));
    if (!kind || !buttons) {
        responder.reject("argument \"kind\" must be \"info\", \"warning\" or \"error\", and \"buttons\" \"ok\", "
                         "\"ok_cancel\" or \"yes_no\"");
        return;
    }
    GtkWindow* parent = context.window ? context.window->window() : nullptr;
    GtkWidget* dialog = gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        kind->type, buttons->buttons, "%s", message.value().c_str());
    // Without a title argument the box shows the product name.
    std::string title = optional_string_argument(args, "title").value_or(std::string(config::app_config().product_name));
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    // Return chooses OK (or Yes), as in a page's own confirm.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), buttons->buttons == GTK_BUTTONS_YES_NO ? GTK_RESPONSE_YES : GTK_RESPONSE_OK);
    // The responder answers "false" if the dialog goes away unanswered (its destruction
    // also ends in a response, GTK_RESPONSE_DELETE_EVENT or _NONE).
    g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), new commands::Responder(std::move(responder)));
    gtk_widget_show_all(dialog);
}

// Reads the optional filters list: an absent list gives no filters, and any item without a string
// name or a valid extensions list rejects the whole list; for example [{ name: "Images",
// extensions: ["png"] }] gives one filter.
Result<std::vector<FileFilter>> filters_of(const json& args)
{
    std::vector<FileFilter> filters;
    auto found = args.find("filters");
    if (found == args.end())
        return filters;
    constexpr std::string_view shape = "argument \"filters\" must be a list of { name, extensions }";
    if (!found->is_array())
        return Error(std::string(shape));
    for (const auto& item : *found) {
        if (!item.is_object() || !item.contains("name") || !item["name"].is_string())
            return Error(std::string(shape));
        auto extensions = string_list_argument(item, "extensions");
        if (extensions.is_error())
            return Error(std::string(shape));
        filters.push_back({ item["name"].get<std::string>(), extensions.release_value() });
    }
    return filters;
}

void show_file_dialog(FileDialogRequest::Kind kind, const OperationContext& context, const json& args,
    commands::Responder responder)
{
    auto filters = filters_of(args);
    if (filters.is_error()) {
        responder.reject(filters.error().message());
        return;
    }
    FileDialogRequest request;
    // directory: true turns only an open dialog into a folder picker; a save dialog ignores it.
    request.kind = kind == FileDialogRequest::Kind::OpenFile && bool_argument(args, "directory")
        ? FileDialogRequest::Kind::PickFolder
        : kind;
    request.title = optional_string_argument(args, "title").value_or(std::string());
    request.filters = filters.release_value();
    // Only the base name of defaultPath is suggested, so its folder part is not used.
    if (auto default_path = optional_string_argument(args, "defaultPath"))
        request.suggested_name = paths::basename(*default_path);
    auto [sender, receiver] = make_one_shot<std::optional<std::filesystem::path>>();
    auto shared = std::make_shared<commands::Responder>(std::move(responder));
    // Resolves with the chosen path as a string, or with null when either level of the optional is
    // empty.
    receiver.then([shared](std::optional<std::optional<std::filesystem::path>> chosen) {
        if (chosen && *chosen)
            shared->resolve((*chosen)->string());
        else
            shared->resolve(nullptr);
    });
    run_file_dialog(context.window ? context.window->window() : nullptr, std::move(request), std::move(sender));
}

} // namespace

// The page-facing names of the three dialog operations; each answers its call through its
// Responder.
OperationTable dialog_operations()
{
    return {
        { "dialog.message", show_message },
        { "dialog.open", [](const OperationContext& context, const json& args, commands::Responder responder) {
             show_file_dialog(FileDialogRequest::Kind::OpenFile, context, args, std::move(responder));
         } },
        { "dialog.save", [](const OperationContext& context, const json& args, commands::Responder responder) {
             show_file_dialog(FileDialogRequest::Kind::SaveFile, context, args, std::move(responder));
         } },
    };
}

} // namespace lumivane::shell
