/*
 * Connects a user-message handler to the web view that takes each byte-channel message, checks its
 * variant format, the run's token and a single attached descriptor, and stores that descriptor in
 * the shared uploads under the message's id and length. Every byte-channel message gets a reply:
 * an empty string on success, or the error text.
 */
#include "byte_receiver.h"

#include "byte_messages.h"

#include <gio/gunixfdlist.h>

#include <string>

namespace lumivane::shell {

namespace {

// One per connected view, owned by the signal connection and deleted by its destroy notifier when
// the handler is disconnected or the view is finalized.
struct Receiver {
    TokenCheck token_check;
    std::shared_ptr<commands::ByteUploads> uploads;
};

// The upload the message carries, held; or why not.
Result<void> take_upload(const Receiver& receiver, WebKitUserMessage* message)
{
    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(byte_channel::BYTES_FORMAT)))
        return Error(std::string(FOREIGN_BYTES_REFUSED));
    const char* token = nullptr;
    const char* id = nullptr;
    guint64 length = 0;
    // The &s strings borrow from parameters, which the message holds, so they stay valid until
    // take_upload returns.
    g_variant_get(parameters, "(&s&st)", &token, &id, &length);
    if (!receiver.token_check(token))
        return Error(std::string(FOREIGN_BYTES_REFUSED));
    GUnixFDList* descriptors = webkit_user_message_get_fd_list(message);
    if (!descriptors || g_unix_fd_list_get_length(descriptors) != 1)
        return Error("the bytes did not arrive whole");
    GError* error = nullptr;
    // g_unix_fd_list_get returns a duplicate descriptor that the caller owns, which FileDescriptor
    // then takes over.
    int fd = g_unix_fd_list_get(descriptors, 0, &error);
    if (fd < 0) {
        std::string text = error ? error->message : "no descriptor";
        g_clear_error(&error);
        return Error("the bytes could not be received: " + text);
    }
    return receiver.uploads->add(id, FileDescriptor(fd), length);
}

gboolean on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer data)
{
    if (g_strcmp0(webkit_user_message_get_name(message), byte_channel::BYTES_MESSAGE) != 0)
        return FALSE;
    auto held = take_upload(*static_cast<Receiver*>(data), message);
    std::string failure = held.is_error() ? held.error().message() : "";
    webkit_user_message_send_reply(message,
        webkit_user_message_new(byte_channel::BYTES_MESSAGE, g_variant_new(byte_channel::ANSWER_FORMAT, failure.c_str())));
    return TRUE;
}

} // namespace

void receive_page_bytes(WebKitWebView* view, TokenCheck token_check, std::shared_ptr<commands::ByteUploads> uploads)
{
    g_signal_connect_data(view, "user-message-received", G_CALLBACK(on_user_message),
        new Receiver { std::move(token_check), std::move(uploads) },
        [](gpointer data, GClosure*) { delete static_cast<Receiver*>(data); }, GConnectFlags(0));
}

} // namespace lumivane::shell
