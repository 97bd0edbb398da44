#include "page_bridge.h"

#include "bridge_script.h"
#include "byte_messages.h"
#include "byte_receiver.h"
#include "facility_scripts.h"
#include "glib_ptr.h"
#include "ui_thread.h"

#include "app/capability.h"
#include "window/main_window.h"
#include "commands/byte_uploads.h"
#include "config/origins.h"
#include "core/url.h"

#include <fmt/format.h>
#include <sys/random.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace lumivane::shell {

namespace {

std::string random_token()
{
    std::array<std::uint8_t, 24> bytes {};
    size_t filled = 0;
    while (filled < bytes.size()) {
        ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got > 0)
            filled += static_cast<size_t>(got);
    }
    std::string token;
    for (auto byte : bytes)
        token += fmt::format("{:02x}", byte);
    return token;
}

bool same_token(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    unsigned char difference = 0;
    for (size_t i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

std::optional<std::string> string_property(JSCValue* object, const char* name)
{
    auto value = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(object, name));
    if (!value || !jsc_value_is_string(value.get()))
        return std::nullopt;
    GCharPtr text(jsc_value_to_string(value.get()));
    return std::string(text.get());
}

struct ReplyDeleter {
    void operator()(WebKitScriptMessageReply* reply) const { webkit_script_message_reply_unref(reply); }
};

// The engine's reply and the script context it answers in. Both belong to the UI thread:
// the responder travels to worker threads, which may drop it last, so the pair is always
// released on the UI thread, never where the last reference happens to go.
struct ReplyTarget {
    std::unique_ptr<WebKitScriptMessageReply, ReplyDeleter> reply;
    GObjectPtr<JSCContext> context;
};

std::shared_ptr<ReplyTarget> reply_target(WebKitScriptMessageReply* reply, JSCValue* message)
{
    auto* target = new ReplyTarget { std::unique_ptr<WebKitScriptMessageReply, ReplyDeleter>(webkit_script_message_reply_ref(reply)),
        GObjectPtr<JSCContext>::ref(jsc_value_get_context(message)) };
    return std::shared_ptr<ReplyTarget>(target, [](ReplyTarget* released) { post_to_ui_thread([released] { delete released; }); });
}

// Answers the page once, on the UI thread, in the bridge's "v"/"e" form.
commands::Responder responder_for(WebKitScriptMessageReply* reply, JSCValue* message)
{
    return commands::Responder([target = reply_target(reply, message)](commands::Answer answer) {
        std::string text = answer.is_error()
            ? "e" + answer.error().message()
            : "v" + answer.value().dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
        post_to_ui_thread([target, text = std::move(text)] {
            auto value = GObjectPtr<JSCValue>::adopt(jsc_value_new_string(target->context.get(), text.c_str()));
            webkit_script_message_reply_return_value(target->reply.get(), value.get());
        });
    });
}

struct Listener {
    std::string token;
    PageBridge::CallHandler handler;
    std::shared_ptr<const PageBridge::OperationHandler> operations;
    std::shared_ptr<commands::ByteUploads> uploads; // touched on the UI thread only, where messages arrive
};

// The byte arguments of a call: each property of "bytes" names the upload that carried
// that key's bytes ahead of the call, through the byte channel. Anything else there is left
// out, so the command sees that key as missing.
Result<std::vector<commands::BinaryArgument>> binary_arguments(const std::string& command, JSCValue* message,
    commands::ByteUploads& uploads)
{
    std::vector<std::pair<std::string, std::string>> named;
    auto bytes = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(message, "bytes"));
    if (bytes && jsc_value_is_object(bytes.get())) {
        GStrv keys = jsc_value_object_enumerate_properties(bytes.get());
        for (GStrv key = keys; key && *key; ++key) {
            if (auto id = string_property(bytes.get(), *key))
                named.emplace_back(*key, std::move(*id));
        }
        g_strfreev(keys);
    }
    return uploads.take(command, named);
}

// {token, drop: an upload's id}: the end of an upload that its call will not claim.
bool took_drop(JSCValue* message, commands::ByteUploads& uploads)
{
    auto id = string_property(message, "drop");
    if (!id)
        return false;
    uploads.drop(*id);
    return true;
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data)
{
    auto& listener = *static_cast<Listener*>(data);
    std::optional<std::string> token, command, args;
    if (jsc_value_is_object(message))
        token = string_property(message, "token");
    if (token && same_token(*token, listener.token) && took_drop(message, *listener.uploads)) {
        auto done = GObjectPtr<JSCValue>::adopt(jsc_value_new_undefined(jsc_value_get_context(message)));
        webkit_script_message_reply_return_value(reply, done.get());
        return TRUE;
    }
    if (token) {
        command = string_property(message, "cmd");
        args = string_property(message, "args");
    }
    if (!token || !same_token(*token, listener.token) || !command || !args) {
        webkit_script_message_reply_return_error_message(reply, std::string(FOREIGN_CALL_REFUSED).c_str());
        return TRUE;
    }
    // The calling document's own address, as the bridge read it when the call was made: a
    // document the window should never have shown reaches no command, whatever the window
    // was asked to load.
    auto page = string_property(message, "page");
    if (!page || classify_page(*page, config::EDITOR_URL(), config::BASE_URL()) == PageKind::Other) {
        webkit_script_message_reply_return_error_message(reply, std::string(PAGE_NOT_SHOWN_REFUSED).c_str());
        return TRUE;
    }
    auto binary = binary_arguments(*command, message, *listener.uploads);
    if (binary.is_error()) {
        responder_for(reply, message).reject(binary.error().message());
        return TRUE;
    }
    commands::Invocation call { std::move(*command), std::move(*args), binary.release_value() };
    if (is_operation_name(call.command)) {
        if (!listener.operations) {
            responder_for(reply, message).reject(commands::unknown_command_text(call.command));
            return TRUE;
        }
        (*listener.operations)(*page, std::move(call), responder_for(reply, message));
        return TRUE;
    }
    listener.handler(std::move(call), responder_for(reply, message));
    return TRUE;
}

void release_listener(gpointer data, GClosure*)
{
    delete static_cast<Listener*>(data);
}

// An origin's authority as a script literal, or null when it has none.
std::string authority_literal(std::string_view origin)
{
    auto authority = parse_authority(origin);
    return authority ? nlohmann::json(*authority).dump() : "null";
}

std::string replace_all(std::string text, std::string_view marker, std::string_view value)
{
    for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + value.size()))
        text.replace(at, marker.size(), value);
    return text;
}

} // namespace

PageBridge::PageBridge()
    : m_token(random_token())
    , m_uploads(std::make_shared<commands::ByteUploads>())
{
}

std::string PageBridge::script() const
{
    std::string script(bridge_script_template());
    script = replace_all(std::move(script), "@BRIDGE_HANDLER@", fmt::format("\"{}\"", byte_channel::BRIDGE_PROPERTY));
    script = replace_all(std::move(script), "@FACILITIES@", facility_api_script());
    script = replace_all(std::move(script), "@LOCAL_PROTOCOL@", fmt::format("\"{}:\"", LOCAL_SCHEME));
    script = replace_all(std::move(script), "@BYTE_CHANNEL@", fmt::format("\"{}\"", byte_channel::GLOBAL_NAME));
    script = replace_all(std::move(script), "@LOCAL_HOST@", fmt::format("\"{}\"", LOCAL_HOST));
    script = replace_all(std::move(script), "@EDITOR_AUTHORITY@", authority_literal(config::EDITOR_URL()));
    script = replace_all(std::move(script), "@BASE_AUTHORITY@", authority_literal(config::BASE_URL()));
    // The facilities' default scripts use the bridge, so they come right after it.
    return replace_all(std::move(script), "@TOKEN@", fmt::format("\"{}\"", m_token)) + std::string(facility_page_scripts());
}

void PageBridge::attach(WebKitUserContentManager* manager, CallHandler handler) const
{
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, byte_channel::HANDLER_NAME,
        byte_channel::BRIDGE_WORLD);
    std::string signal = fmt::format("script-message-with-reply-received::{}", byte_channel::HANDLER_NAME);
    g_signal_connect_data(manager, signal.c_str(), G_CALLBACK(on_message),
        new Listener { m_token, std::move(handler), m_operations, m_uploads }, release_listener, GConnectFlags(0));
}

void PageBridge::receive_bytes(WebKitWebView* view) const
{
    receive_page_bytes(view, [token = m_token](std::string_view given) { return same_token(given, token); }, m_uploads);
}

} // namespace lumivane::shell
