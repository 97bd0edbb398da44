/*
 * Holds the page bridge's JavaScript as one raw string template, returned unfilled so the caller
 * can complete it for each run. Once filled and run, the script takes the byte channel off window
 * and stops in frames and in pages outside the allowed addresses. Otherwise it defines a frozen,
 * non-writable window.__LUMIVANE__ from the facilities builder plus core.invoke and event.listen.
 * invoke posts the token, the command, the arguments as JSON text and the page's address. For byte
 * arguments it also posts a map of argument names to upload ids, and it posts only after all those
 * bytes are handed over. listen keeps handlers in the page, and the shell delivers events through
 * event.__dispatch.
 */
#include "bridge_script.h"

namespace lumivane::shell {

namespace {

// Everything the script needs is taken once, before any page script runs, so that a page
// replacing a global later cannot reach the token. Answers arrive as "v" + JSON text or
// "e" + a rejection message, which the page receives as a plain string.
constexpr std::string_view BRIDGE_SCRIPT = R"JS((() => {
  'use strict';
  // The content process's byte channel, taken before any page script can see it.
  // The message handler comes with it, from a script world no page script reaches.
  const byteChannel = window[@BYTE_CHANNEL@];
  delete window[@BYTE_CHANNEL@];
  const channel = byteChannel && byteChannel[@BRIDGE_HANDLER@];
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
  const LOCAL_PROTOCOL = @LOCAL_PROTOCOL@;
  const LOCAL_HOST = @LOCAL_HOST@;
  const EDITOR_AUTHORITY = @EDITOR_AUTHORITY@;
  const BASE_AUTHORITY = @BASE_AUTHORITY@;
  // Only the pages the window may show get the bridge: the application's own, the editor's
  // and the service's web viewer, judged by the document's own address. A document at any
  // other address should never have become the window's page; if one did, it gets nothing.
  const isWindowPage = (place) => {
    if (place.protocol === LOCAL_PROTOCOL) return place.host === LOCAL_HOST;
    if (place.protocol !== 'http:' && place.protocol !== 'https:') return false;
    if (EDITOR_AUTHORITY !== null && place.host === EDITOR_AUTHORITY) return true;
    return BASE_AUTHORITY !== null && place.host === BASE_AUTHORITY && place.pathname.split('/')[2] === 'web-viewer';
  };
  if (!isWindowPage(here)) return;
  const EVENT_NAME = /^[A-Za-z0-9\-\/:_]+$/;
  const Streams = typeof ReadableStream === 'function' ? ReadableStream : null;
  const streamLocked = Streams && Object.getOwnPropertyDescriptor(Streams.prototype, 'locked').get;
  const getReader = Streams && Streams.prototype.getReader;
  const readChunk = Streams && ReadableStreamDefaultReader.prototype.read;
  const cancelReader = Streams && ReadableStreamDefaultReader.prototype.cancel;
  const appendBytes = byteChannel && byteChannel.append;
  const finishBytes = byteChannel && byteChannel.finish;
  const dropBytes = byteChannel && byteChannel.drop;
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

  // The bytes go ahead of their call through the content process's byte channel, which
  // reads each Uint8Array in place, under an upload id that the call names; the call goes
  // once the window holds them all, whole. Nothing of them becomes text.
  const handOver = (id, length) => new PromiseType((resolve, reject) => {
    finishBytes(TOKEN, id, length, (failure) => (failure ? reject(failure) : resolve()));
  });
  // An upload whose call will never come: both sides forget what they hold.
  const dropUpload = (id) => {
    call(dropBytes, byteChannel, id);
    post({ token: TOKEN, drop: id }).then(undefined, ignore);
  };

  function sendBytes(id, bytes) {
    if (bytes.length > 0)
      appendBytes(id, bytes);
    return handOver(id, bytes.length);
  }

  // A stream's chunks go to the channel as they arrive, so the bytes travel while the rest
  // is still coming in, and the whole is never held here.
  async function sendStream(id, stream, state) {
    const reader = call(getReader, stream);
    let length = 0;
    for (;;) {
      const { done, value } = await call(readChunk, reader);
      // Another of the call's arguments failed: nothing more goes out for this one.
      if (state.failed) {
        call(cancelReader, reader).then(undefined, ignore);
        return;
      }
      if (done) break;
      if (!isUint8Array(value)) throw new TypeError('a stream of bytes must give Uint8Array chunks');
      if (value.length > 0)
        appendBytes(id, value);
      length += value.length;
    }
    await handOver(id, length);
  }

  function invoke(cmd, args) {
    return new PromiseType((resolve, reject) => {
      const message = { token: TOKEN, cmd: toText(cmd), args: 'null', page: here.href };
      const uploads = [];
      const transfers = [];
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
          if (typeof finishBytes !== 'function') throw new Error('bytes cannot be handed over: the byte channel is missing');
          message.bytes = {};
          for (const key of keysOf(split.bytes)) {
            const id = DOCUMENT + ':' + toText(++lastUpload);
            uploads[uploads.length] = id;
            message.bytes[key] = id;
            const value = split.bytes[key];
            transfers[transfers.length] = isStream(value) ? sendStream(id, value, state) : sendBytes(id, value);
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
      if (transfers.length === 0)
        send();
      else
        PromiseType.all(transfers).then(send, fail);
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
      const add = () => {
        const id = ++lastListenerId;
        if (!listeners.has(event))
          listeners.set(event, new Map());
        listeners.get(event).set(id, handler);
        resolve(() => { const named = listeners.get(event); if (named) named.delete(id); });
      };
      // The shell decides whether a remote page may listen at all; the handlers stay here.
      // The application's own pages may always listen, and asking would start the
      // shell's script engine for the start page, which calls nothing else.
      if (here.protocol === LOCAL_PROTOCOL && here.host === LOCAL_HOST)
        add();
      else
        invoke('event.listen', { event }).then(add, reject);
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

} // namespace

// The returned text still carries all its markers, including @BYTE_CHANNEL@, @LOCAL_PROTOCOL@,
// @LOCAL_HOST@, @EDITOR_AUTHORITY@ and @BASE_AUTHORITY@ besides the three the header names; each
// must be replaced by a JavaScript expression, and either authority may be null, which
// isWindowPage takes as no such page. A worked call: invoke('x', { name: 'a', data: new
// Uint8Array(3) }) appends the 3 bytes, finishes upload DOCUMENT + ':1' with length 3, then posts
// args '{"name":"a"}' and bytes { data: that id }; if any upload fails, every upload of the call
// is dropped on both sides and the promise rejects with the message text.
std::string_view bridge_script_template()
{
    // The view refers to the literal's static storage, so it stays valid for the whole run. In the
    // script, invoke sends '{}' for null or undefined arguments and keeps 'null' when
    // JSON.stringify yields nothing; an answer beginning with 'v' resolves with the parsed JSON,
    // and any other answer rejects with the rest as a string. listen resolves with a function that
    // removes the handler, and dispatch walks a copy of the handlers so one may remove itself,
    // rethrowing each handler's exception from a timer so the remaining handlers still run.
    return BRIDGE_SCRIPT;
}

} // namespace lumivane::shell
