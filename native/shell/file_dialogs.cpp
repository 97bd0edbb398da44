/*
 * Builds a native GTK file chooser from a FileDialogRequest, shows it modally and answers later
 * through the one-shot sender. run_file_dialog configures the chooser (action, filters, save
 * options) and returns at once. A heap-allocated PendingDialog carries the dialog and the sender
 * to on_response. on_response frees it, drops the dialog and sends either the chosen path or
 * nothing.
 */
#include "file_dialogs.h"

#include "glib_ptr.h"

#include <algorithm>
#include <cctype>

namespace lumivane::shell {

namespace {

// Created in run_file_dialog and owned and deleted by on_response, which is the only place that
// sends the answer.
struct PendingDialog {
    GtkFileChooserNative* dialog;
    OneShotSender<std::optional<std::filesystem::path>> answer;
};

// OpenFile leaves the switch and takes the open action below.
GtkFileChooserAction action_for(FileDialogRequest::Kind kind)
{
    switch (kind) {
    case FileDialogRequest::Kind::PickFolder:
        return GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
    case FileDialogRequest::Kind::SaveFile:
        return GTK_FILE_CHOOSER_ACTION_SAVE;
    case FileDialogRequest::Kind::OpenFile:
        break;
    }
    return GTK_FILE_CHOOSER_ACTION_OPEN;
}

// Each byte goes through unsigned char so toupper never sees a negative value; "pdf" becomes
// "PDF".
std::string upper(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters)
{
    for (const auto& filter : filters) {
        GtkFileFilter* gtk_filter = gtk_file_filter_new();
        gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
        for (const auto& extension : filter.extensions) {
            // GTK 3 patterns are case-sensitive; "a.PDF" is a PDF too.
            gtk_file_filter_add_pattern(gtk_filter, ("*." + extension).c_str());
            gtk_file_filter_add_pattern(gtk_filter, ("*." + upper(extension)).c_str());
        }
        gtk_file_chooser_add_filter(chooser, gtk_filter);
    }
}

// Taking ownership first frees the pending state on every path. A cancel, or an accept without a
// local filename, answers nothing.
void on_response(GtkNativeDialog*, gint response, gpointer data)
{
    std::unique_ptr<PendingDialog> pending(static_cast<PendingDialog*>(data));
    std::optional<std::filesystem::path> chosen;
    if (response == GTK_RESPONSE_ACCEPT) {
        GCharPtr file(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(pending->dialog)));
        if (file)
            chosen = std::filesystem::path(file.get());
    }
    // Drops the reference that gtk_file_chooser_native_new returned.
    g_object_unref(pending->dialog);
    pending->answer.send(std::move(chosen));
}

} // namespace

void run_file_dialog(GtkWindow* parent, FileDialogRequest request, OneShotSender<std::optional<std::filesystem::path>> answer)
{
    auto action = action_for(request.kind);
    const char* accept = action == GTK_FILE_CHOOSER_ACTION_SAVE ? "_Save" : "_Open";
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(request.title.c_str(), parent, action, accept, "_Cancel");
    // Even when no dialog can be made, the waiter still gets an answer and is not left waiting.
    if (!dialog) {
        answer.send(std::nullopt);
        return;
    }
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    add_filters(chooser, request.filters);
    if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        if (!request.suggested_name.empty())
            gtk_file_chooser_set_current_name(chooser, request.suggested_name.c_str());
    }
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    // Showing does not block; the answer arrives later, when "response" fires.
    auto* pending = new PendingDialog { dialog, std::move(answer) };
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

} // namespace lumivane::shell
