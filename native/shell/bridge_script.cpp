#include "bridge_script.h"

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

std::string_view bridge_script_template()
{
    return BRIDGE_SCRIPT;
}

} // namespace lumivane::shell
