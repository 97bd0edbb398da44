#include "script_dialogs.h"

#include "config/app_config.h"

#include <string>

namespace lumivane::shell {

namespace {

// One open message box's hold on the engine's dialog: the box owns it and, however it
// goes away, the page gets exactly one answer.
struct HeldDialog {
    WebKitScriptDialog* dialog;
    bool answered { false };
};

void release_held(gpointer data)
{
    auto* held = static_cast<HeldDialog*>(data);
    // A box destroyed unanswered (its window closing) counts as cancelled.
    if (!held->answered)
        webkit_script_dialog_close(held->dialog);
    webkit_script_dialog_unref(held->dialog);
    delete held;
}

constexpr char HELD_KEY[] = "lumivane-script-dialog";

void on_response(GtkDialog* box, gint response, gpointer)
{
    auto* held = static_cast<HeldDialog*>(g_object_get_data(G_OBJECT(box), HELD_KEY));
    if (held && !held->answered) {
        held->answered = true;
        if (webkit_script_dialog_get_dialog_type(held->dialog) == WEBKIT_SCRIPT_DIALOG_CONFIRM)
            webkit_script_dialog_confirm_set_confirmed(held->dialog, response == GTK_RESPONSE_OK);
        webkit_script_dialog_close(held->dialog);
    }
    gtk_widget_destroy(GTK_WIDGET(box));
}

gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer)
{
    auto type = webkit_script_dialog_get_dialog_type(dialog);
    if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM)
        return FALSE;
    bool confirm = type == WEBKIT_SCRIPT_DIALOG_CONFIRM;
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
    GtkWindow* parent = gtk_widget_is_toplevel(top) ? GTK_WINDOW(top) : nullptr;
    GtkWidget* box = gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        confirm ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO, confirm ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s",
        webkit_script_dialog_get_message(dialog));
    gtk_window_set_title(GTK_WINDOW(box), std::string(config::app_config().product_name).c_str());
    // Return chooses OK; Escape and closing the box answer a confirm with false.
    gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
    g_object_set_data_full(G_OBJECT(box), HELD_KEY, new HeldDialog { webkit_script_dialog_ref(dialog) }, release_held);
    g_signal_connect(box, "response", G_CALLBACK(on_response), nullptr);
    gtk_widget_show_all(box);
    return TRUE;
}

} // namespace

void show_script_dialogs_natively(WebKitWebView* view)
{
    g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), nullptr);
}

} // namespace lumivane::shell
