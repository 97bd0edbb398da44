#include "page_bridge.h"

#include "facility_scripts.h"
#include "glib_ptr.h"
#include "ui_thread.h"

#include "app/capability.h"
#include "commands/byte_uploads.h"

#include <fmt/format.h>
#include <sys/random.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace lumivane::shell {

namespace {

// Everything the script needs is taken once, before any page script runs, so that a page
// replacing a global later cannot reach the token. Answers arrive as "v" + JSON text or
// "e" + a rejection message, which the page receives as a plain string.
constexpr std::string_view BRIDGE_SCRIPT = R"JS((() => {
  'use strict';
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers[@HANDLER@];
  if (!channel || window.top !== window) return;
  const post = channel.postMessage.bind(channel);
  const TOKEN = @TOKEN@;
  // The page's address at the moment of each call; a page cannot forge its location.
  const here = window.location;
  const facilities = @FACILITIES@;
  const assign = Object.assign;
  const PromiseType = Promise;
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const toText = String;
  const freeze = Object.freeze;
  const defineProperty = Object.defineProperty;
  const later = setTimeout;
  const keysOf = Object.keys;
  const isView = ArrayBuffer.isView;
  const Bytes = Uint8Array;
  const call = Function.prototype.call.bind(Function.prototype.call);
  const typedArrayTag = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(Uint8Array.prototype), Symbol.toStringTag).get;
  const bufferLength = Object.getOwnPropertyDescriptor(ArrayBuffer.prototype, 'byteLength').get;
  const toBase64 = Uint8Array.prototype.toBase64;
  const fromCharCode = String.fromCharCode;
  const subarray = Uint8Array.prototype.subarray;
  const btoaOf = btoa;
  const EVENT_NAME = /^[A-Za-z0-9\-\/:_]+$/;
  const setBytes = Uint8Array.prototype.set;
  const minimum = Math.min;
  const Streams = typeof ReadableStream === 'function' ? ReadableStream : null;
  const streamLocked = Streams && Object.getOwnPropertyDescriptor(Streams.prototype, 'locked').get;
  const getReader = Streams && Streams.prototype.getReader;
  const readChunk = Streams && ReadableStreamDefaultReader.prototype.read;
  const cancelReader = Streams && ReadableStreamDefaultReader.prototype.cancel;
  const PART_SIZE = 3 * 256 * 1024;
  // Upload ids differ from those of every other document the bridge ran in.
  const DOCUMENT = toText(crypto.getRandomValues(new Uint32Array(1))[0]);
  const ignore = () => {};
  let lastUpload = 0;
  const listeners = new Map();
  let lastListenerId = 0;

  const messageOf = (error) => toText(error && error.message !== undefined ? error.message : error);

  const isArrayBuffer = (value) => {
    try {
      call(bufferLength, value);
      return true;
    } catch {
      return false;
    }
  };

  const base64Of = (bytes) => {
    if (typeof toBase64 === 'function')
      return call(toBase64, bytes);
    let text = '';
    for (let at = 0; at < bytes.length; at += 0x8000)
      text += fromCharCode.apply(null, call(subarray, bytes, at, at + 0x8000));
    return btoaOf(text);
  };

  const isStream = (value) => {
    if (!streamLocked) return false;
    try {
      call(streamLocked, value);
      return true;
    } catch {
      return false;
    }
  };

  const isUint8Array = (value) => isView(value) && call(typedArrayTag, value) === 'Uint8Array';

  // A Uint8Array, an ArrayBuffer or a ReadableStream of Uint8Array chunks among the
  // arguments travels beside the JSON text: as JSON it would be one decimal number per
  // byte, and the message channel carries typed arrays as objects of numbered properties.
  function splitBytes(args) {
    if (typeof args !== 'object' || args === null || isView(args) || isArrayBuffer(args) || isStream(args)) return null;
    let bytes = null;
    let rest = null;
    for (const key of keysOf(args)) {
      const value = args[key];
      const isUint8 = isUint8Array(value);
      if (!isUint8 && !isArrayBuffer(value) && !isStream(value)) continue;
      bytes = bytes || {};
      bytes[key] = isUint8 || !isArrayBuffer(value) ? value : new Bytes(value);
      rest = rest || assign({}, args);
      delete rest[key];
    }
    return bytes && { bytes, rest };
  }

  // The bytes go ahead of their call as base64 in parts of PART_SIZE bytes, one message
  // each, under an upload id that the call names: the channel moves many small messages
  // much faster than one large one. A part's size is a multiple of three, so the parts'
  // texts join into the text of the whole. Every upload has at least one part.
  const postPart = (id, bytes) => post({ token: TOKEN, part: id, data: base64Of(bytes) }).then(undefined, ignore);
  // An upload whose call will never come: the native side forgets what it holds.
  const dropUpload = (id) => post({ token: TOKEN, part: id }).then(undefined, ignore);

  function sendParts(id, bytes) {
    let at = 0;
    do {
      postPart(id, call(subarray, bytes, at, at + PART_SIZE));
      at += PART_SIZE;
    } while (at < bytes.length);
  }

  // A stream's chunks are gathered into parts as they arrive, so the bytes travel while
  // the rest is still coming in, and the whole is never held here.
  async function sendStream(id, stream, state) {
    const reader = call(getReader, stream);
    const part = new Bytes(PART_SIZE);
    let filled = 0;
    for (;;) {
      const { done, value } = await call(readChunk, reader);
      // Another of the call's arguments failed: nothing more goes out for this one.
      if (state.failed) {
        call(cancelReader, reader).then(undefined, ignore);
        return;
      }
      if (done) break;
      if (!isUint8Array(value)) throw new TypeError('a stream of bytes must give Uint8Array chunks');
      for (let at = 0; at < value.length;) {
        const taken = minimum(PART_SIZE - filled, value.length - at);
        call(setBytes, part, call(subarray, value, at, at + taken), filled);
        filled += taken;
        at += taken;
        if (filled === PART_SIZE) {
          postPart(id, part);
          filled = 0;
        }
      }
    }
    postPart(id, call(subarray, part, 0, filled));
  }

  function invoke(cmd, args) {
    return new PromiseType((resolve, reject) => {
      const message = { token: TOKEN, cmd: toText(cmd), args: 'null', page: here.href };
      const uploads = [];
      const streams = [];
      const state = { failed: false };
      const fail = (error) => {
        state.failed = true;
        for (const id of uploads) dropUpload(id);
        reject(messageOf(error));
      };
      try {
        const split = splitBytes(args);
        const inText = split ? split.rest : args;
        const text = inText === undefined || inText === null ? '{}' : stringify(inText);
        if (text !== undefined)
          message.args = text;
        // Last, once the text is made: an upload must not start for a call that fails first.
        if (split) {
          message.bytes = {};
          for (const key of keysOf(split.bytes)) {
            const id = DOCUMENT + ':' + toText(++lastUpload);
            uploads[uploads.length] = id;
            message.bytes[key] = id;
            const value = split.bytes[key];
            if (isStream(value))
              streams[streams.length] = sendStream(id, value, state);
            else
              sendParts(id, value);
          }
        }
      } catch (error) {
        fail(error);
        return;
      }
      const send = () => post(message).then((answer) => {
        if (answer[0] === 'v')
          resolve(parse(answer.slice(1)));
        else
          reject(answer.slice(1));
      }, (error) => reject(messageOf(error)));
      if (streams.length === 0)
        send();
      else
        PromiseType.all(streams).then(send, fail);
    });
  }

  function listen(event, handler) {
    return new PromiseType((resolve, reject) => {
      if (typeof event !== 'string' || !EVENT_NAME.test(event)) {
        reject(`invalid event name "${toText(event)}": only letters, digits, "-", "/", ":" and "_" are allowed`);
        return;
      }
      if (typeof handler !== 'function') {
        reject('the event handler must be a function');
        return;
      }
      // The shell decides whether this page may listen at all; the handlers stay here.
      invoke('event.listen', { event }).then(() => {
        const id = ++lastListenerId;
        if (!listeners.has(event))
          listeners.set(event, new Map());
        listeners.get(event).set(id, handler);
        resolve(() => { const named = listeners.get(event); if (named) named.delete(id); });
      }, reject);
    });
  }

  function dispatch(event, payload) {
    const named = listeners.get(event);
    if (!named) return;
    for (const [id, handler] of [...named]) {
      try {
        handler({ event, id, payload });
      } catch (error) {
        later(() => { throw error; });
      }
    }
  }

  const api = facilities(invoke);
  api.core = { invoke };
  api.event = assign({}, api.event, { listen, __dispatch: dispatch });
  for (const name of Object.keys(api))
    freeze(api[name]);
  defineProperty(window, '__LUMIVANE__', {
    value: freeze(api),
    enumerable: false, configurable: false, writable: false,
  });
})();
)JS";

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
    commands::ByteUploads uploads; // touched on the UI thread only, where messages arrive
};

// The byte arguments of a call: each property of "bytes" names the upload that carried
// that key's bytes ahead of the call. Anything else there is left out, so the command
// sees that key as missing.
std::vector<commands::BinaryArgument> binary_arguments(JSCValue* message, commands::ByteUploads& uploads)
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
    return uploads.take(named);
}

// One part of an upload: {token, part: the upload's id, data: base64 text}; without data,
// the end of an upload that its call will not claim.
bool took_part(JSCValue* message, commands::ByteUploads& uploads)
{
    auto id = string_property(message, "part");
    if (!id)
        return false;
    auto data = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(message, "data"));
    if (!data || jsc_value_is_undefined(data.get())) {
        uploads.drop(*id);
        return true;
    }
    if (!jsc_value_is_string(data.get()))
        return false;
    GCharPtr text(jsc_value_to_string(data.get()));
    uploads.append(*id, text.get());
    return true;
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data)
{
    auto& listener = *static_cast<Listener*>(data);
    std::optional<std::string> token, command, args;
    if (jsc_value_is_object(message))
        token = string_property(message, "token");
    if (token && same_token(*token, listener.token) && took_part(message, listener.uploads)) {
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
    commands::Invocation call { std::move(*command), std::move(*args), binary_arguments(message, listener.uploads) };
    if (is_operation_name(call.command)) {
        auto page = string_property(message, "page");
        if (!listener.operations) {
            responder_for(reply, message).reject(commands::unknown_command_text(call.command));
            return TRUE;
        }
        (*listener.operations)(page.value_or(""), std::move(call), responder_for(reply, message));
        return TRUE;
    }
    listener.handler(std::move(call), responder_for(reply, message));
    return TRUE;
}

void release_listener(gpointer data, GClosure*)
{
    delete static_cast<Listener*>(data);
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
{
}

std::string PageBridge::script() const
{
    std::string script(BRIDGE_SCRIPT);
    script = replace_all(std::move(script), "@HANDLER@", fmt::format("\"{}\"", HANDLER_NAME));
    script = replace_all(std::move(script), "@FACILITIES@", facility_api_script());
    // The facilities' default scripts use the bridge, so they come right after it.
    return replace_all(std::move(script), "@TOKEN@", fmt::format("\"{}\"", m_token)) + std::string(facility_page_scripts());
}

void PageBridge::attach(WebKitUserContentManager* manager, CallHandler handler) const
{
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, HANDLER_NAME, nullptr);
    g_signal_connect_data(manager, "script-message-with-reply-received::lumivane", G_CALLBACK(on_message),
        new Listener { m_token, std::move(handler), m_operations, {} }, release_listener, GConnectFlags(0));
}

} // namespace lumivane::shell
