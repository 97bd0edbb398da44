// The content process's half of the byte channel (byte_channel.h): the bytes of a page's
// typed arrays are written straight from the script engine's memory into a memory file,
// which is sealed and passed to the window as a descriptor.

#include "byte_channel.h"

#include "byte_messages.h"
#include "core/file_descriptor.h"
#include "core/system_error.h"

#include <gio/gunixfdlist.h>

#include <fcntl.h>
#include <sys/mman.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace lumivane::byte_channel {

namespace {

struct UnrefObject {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template<typename T>
using Owned = std::unique_ptr<T, UnrefObject>;

// Holds one upload that is under way: its memory file, and the count of bytes appended so far.
// finish checks that count against the length the page states before it seals the file.
struct Upload {
    FileDescriptor file;
    std::uint64_t written = 0;
};

// The uploads of one document. The channel's functions share it; it goes when the last of
// them is collected with the document's window, or when a sent upload's answer comes.
struct Channel {
    // Kept together with page_id so that finish can look the page up again when it sends. By then
    // the page may be gone, and finish then answers with a failure instead of sending.
    WebKitWebExtension* extension;
    guint64 page_id;
    // Keyed by the page's upload id. A repeated id continues the same upload and does not start a
    // new one.
    std::map<std::string, Upload, std::less<>> uploads;
};
using SharedChannel = std::shared_ptr<Channel>;

// Raises a script exception in the context that is running now. Every caller returns right after
// this, so the exception becomes the outcome of the page's call.
void throw_in(const char* message)
{
    jsc_context_throw(jsc_context_get_current(), message);
}

// Answers nothing for a missing argument or one that is not a string, so a number is never turned
// into an id. The engine's text is copied and then freed at once.
std::optional<std::string> text_argument(GPtrArray* args, guint index)
{
    if (index >= args->len)
        return std::nullopt;
    auto* value = static_cast<JSCValue*>(g_ptr_array_index(args, index));
    if (!jsc_value_is_string(value))
        return std::nullopt;
    char* text = jsc_value_to_string(value);
    std::string copy(text);
    g_free(text);
    return copy;
}

std::optional<Upload> new_upload()
{
    // MFD_ALLOW_SEALING is what lets finish seal the file later. On failure, errno is left as it
    // was for the caller's message.
    int fd = memfd_create("lumivane-bytes", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0)
        return std::nullopt;
    return Upload { FileDescriptor(fd), 0 };
}

bool write_all(int fd, const std::uint8_t* bytes, size_t length)
{
    // write may take only part of the bytes, so this loops. EINTR retries; any other negative
    // return, or a write of zero bytes, ends the loop with false.
    while (length > 0) {
        ssize_t wrote = ::write(fd, bytes, length);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        bytes += wrote;
        length -= static_cast<size_t>(wrote);
    }
    return true;
}

void append(GPtrArray* args, gpointer data)
{
    auto& channel = **static_cast<SharedChannel*>(data);
    auto id = text_argument(args, 0);
    auto* chunk = args->len > 1 ? static_cast<JSCValue*>(g_ptr_array_index(args, 1)) : nullptr;
    if (!id || !chunk || !jsc_value_is_typed_array(chunk) || jsc_value_typed_array_get_type(chunk) != JSC_TYPED_ARRAY_UINT8) {
        throw_in("the byte channel takes an upload id and a Uint8Array");
        return;
    }
    // The first chunk for an id creates its file, and later chunks append at the file's offset, so
    // chunks must arrive in order. For example, chunks of 3 and 5 bytes leave written at 8.
    auto found = channel.uploads.find(*id);
    if (found == channel.uploads.end()) {
        auto upload = new_upload();
        if (!upload) {
            throw_in(("could not hold the bytes: " + system_error_text(errno)).c_str());
            return;
        }
        found = channel.uploads.emplace(std::move(*id), std::move(*upload)).first;
    }
    // Read in place: the pointer is only good until the next call into the script engine.
    gsize length = 0;
    auto* bytes = static_cast<const std::uint8_t*>(jsc_value_typed_array_get_data(chunk, &length));
    if (length > 0 && !write_all(found->second.file.get(), bytes, length)) {
        // errno is saved first, because erase closes the file and may change it.
        int error = errno;
        // A failed write drops the whole upload. A later finish for that id then starts from an
        // empty file, and it passes the length check only when the stated length is 0.
        channel.uploads.erase(found);
        throw_in(("could not hold the bytes: " + system_error_text(error)).c_str());
        return;
    }
    found->second.written += length;
}

void drop(GPtrArray* args, gpointer data)
{
    auto& channel = **static_cast<SharedChannel*>(data);
    // Unknown ids and malformed arguments are ignored. Erasing an upload closes its file.
    if (auto id = text_argument(args, 0)) {
        if (auto found = channel.uploads.find(*id); found != channel.uploads.end())
            channel.uploads.erase(found);
    }
}

void answer(JSCValue* done, const std::string& failure)
{
    // Calls done with a single string argument. "" means success; anything else is the reason for
    // the failure. Its return value is dropped.
    if (JSCValue* result = jsc_value_function_call(done, G_TYPE_STRING, failure.c_str(), G_TYPE_NONE))
        g_object_unref(result);
}

void on_answer(GObject* page, GAsyncResult* result, gpointer data)
{
    // Takes over the reference on done that finish added, so done is released on every path.
    Owned<JSCValue> done(static_cast<JSCValue*>(data));
    GError* error = nullptr;
    Owned<WebKitUserMessage> reply(webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(page), result, &error));
    if (!reply) {
        answer(done.get(), std::string("the window did not take the bytes: ") + (error ? error->message : "no answer"));
        g_clear_error(&error);
        return;
    }
    GVariant* parameters = webkit_user_message_get_parameters(reply.get());
    const char* failure = "the window gave no answer for the bytes";
    // A reply of any other shape keeps the default failure text. "(&s)" borrows the string from
    // parameters, which live as long as reply.
    if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE(ANSWER_FORMAT)))
        g_variant_get(parameters, "(&s)", &failure);
    answer(done.get(), failure);
}

// Seals the file against every change, so that what the window checks is what it writes.
bool seal(int fd)
{
    return fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) == 0;
}

void finish(GPtrArray* args, gpointer data)
{
    auto& channel = **static_cast<SharedChannel*>(data);
    auto token = text_argument(args, 0);
    auto id = text_argument(args, 1);
    auto* length_value = args->len > 2 ? static_cast<JSCValue*>(g_ptr_array_index(args, 2)) : nullptr;
    auto* done = args->len > 3 ? static_cast<JSCValue*>(g_ptr_array_index(args, 3)) : nullptr;
    if (!token || !id || !length_value || !jsc_value_is_number(length_value) || !done || !jsc_value_is_function(done)) {
        throw_in("the byte channel finishes an upload with a token, its id, its length and a function");
        return;
    }
    double length = jsc_value_to_double(length_value);
    std::optional<Upload> upload;
    // The upload is taken out of the map before it is checked. Once finish has run, its id is gone
    // whatever happens: a failure discards the bytes, and a second finish for the same id finds an
    // empty file.
    if (auto found = channel.uploads.find(*id); found != channel.uploads.end()) {
        upload = std::move(found->second);
        channel.uploads.erase(found);
    } else {
        // An id that was never appended to still gets a file, so an upload of zero bytes can be
        // sent.
        upload = new_upload();
        if (!upload) {
            answer(done, "could not hold the bytes: " + system_error_text(errno));
            return;
        }
    }
    // The length must be a whole, non-negative number equal to written. With written at 8, a
    // length of 8.0 passes, while 7.5 or 9 fails.
    if (length < 0 || std::floor(length) != length || static_cast<double>(upload->written) != length) {
        answer(done, "the bytes did not arrive whole");
        return;
    }
    if (!seal(upload->file.get())) {
        answer(done, "could not seal the bytes: " + system_error_text(errno));
        return;
    }
    WebKitWebPage* page = webkit_web_extension_get_page(channel.extension, channel.page_id);
    if (!page) {
        answer(done, "the page that held the bytes is gone");
        return;
    }
    // The descriptor list takes ownership of the descriptor it is given, so it gets a duplicate.
    // The upload's own descriptor closes when upload leaves scope.
    int fd = dup(upload->file.get());
    if (fd < 0) {
        answer(done, "could not pass the bytes on: " + system_error_text(errno));
        return;
    }
    Owned<GUnixFDList> descriptors(g_unix_fd_list_new_from_array(&fd, 1));
    // The message is not unreferenced here: it is created floating, and the send call takes it.
    WebKitUserMessage* message = webkit_user_message_new_with_fd_list(BYTES_MESSAGE,
        g_variant_new(BYTES_FORMAT, token->c_str(), id->c_str(), static_cast<guint64>(upload->written)), descriptors.get());
    // done gets an extra reference so that it lives until on_answer runs, however long the window
    // takes to answer.
    webkit_web_page_send_message_to_view(page, message, nullptr, on_answer, g_object_ref(done));
}

void release_channel(gpointer data)
{
    // Each of the three functions holds its own copy of the SharedChannel. The Channel is freed
    // when the last of those copies is released.
    delete static_cast<SharedChannel*>(data);
}

JSCValue* channel_function(JSCContext* context, const char* name, GCallback body, const SharedChannel& channel)
{
    return jsc_value_new_function_variadic(context, name, body, new SharedChannel(channel), release_channel, G_TYPE_NONE);
}

// The top document's handle on the page bridge's message handler, from the bridge's own
// script world: a script of the page's world finds no handler anywhere, in the top document
// or in a frame.
Owned<JSCValue> bridge_handler(WebKitFrame* frame, WebKitScriptWorld* bridge_world)
{
    Owned<JSCContext> context(webkit_frame_get_js_context_for_script_world(frame, bridge_world));
    Owned<JSCValue> value(jsc_context_get_global_object(context.get()));
    // Walks down the path global.webkit.messageHandlers.HANDLER_NAME one property at a time. A
    // value that is not an object anywhere on the way answers nullptr.
    for (const char* name : { "webkit", "messageHandlers", HANDLER_NAME }) {
        if (!jsc_value_is_object(value.get()))
            return nullptr;
        value.reset(jsc_value_object_get_property(value.get(), name));
    }
    if (!jsc_value_is_object(value.get()))
        return nullptr;
    return value;
}

// Created once in install_byte_channel and never freed. It is the user data of every
// window-object-cleared call.
struct Installer {
    WebKitWebExtension* extension;
    WebKitScriptWorld* bridge_world;
};

// Each new document of the top frame gets a channel of its own; frames get none.
void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer data)
{
    if (!webkit_frame_is_main_frame(frame))
        return;
    auto& installer = *static_cast<Installer*>(data);
    // Each document gets a fresh channel, so uploads left by the previous document cannot be
    // reached from the new one.
    auto channel = std::make_shared<Channel>(Channel { installer.extension, webkit_web_page_get_id(page), {} });
    // world is the default world, the one the signal was connected on, so the page's own scripts
    // can see the object.
    Owned<JSCContext> context(webkit_frame_get_js_context_for_script_world(frame, world));
    Owned<JSCValue> object(jsc_value_new_object(context.get(), nullptr, nullptr));
    const std::pair<const char*, GCallback> functions[] = {
        { "append", G_CALLBACK(append) },
        { "finish", G_CALLBACK(finish) },
        { "drop", G_CALLBACK(drop) },
    };
    for (const auto& [name, body] : functions) {
        Owned<JSCValue> function(channel_function(context.get(), name, body, channel));
        jsc_value_object_set_property(object.get(), name, function.get());
    }
    // If the bridge world has no handler, the object is installed without BRIDGE_PROPERTY.
    if (auto handler = bridge_handler(frame, installer.bridge_world))
        jsc_value_object_set_property(object.get(), BRIDGE_PROPERTY, handler.get());
    // Not enumerable, and configurable so that the bridge can remove it.
    Owned<JSCValue> global(jsc_context_get_global_object(context.get()));
    // Only CONFIGURABLE is set, so the property is also read-only.
    jsc_value_object_define_property_data(global.get(), GLOBAL_NAME, JSC_VALUE_PROPERTY_CONFIGURABLE, object.get());
}

} // namespace

void install_byte_channel(WebKitWebExtension* extension)
{
    // Both live as long as the extension, which is the content process's life.
    auto* installer = new Installer { extension, webkit_script_world_new_with_name(BRIDGE_WORLD) };
    // The signal fires for every frame of every page; on_window_object_cleared keeps only main
    // frames.
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
        installer);
}

} // namespace lumivane::byte_channel
