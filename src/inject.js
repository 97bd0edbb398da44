// Runs at the start of every document of the main window, right after the prelude that sets
// __lumivaneIsDev, __lumivaneEditorOrigin and __lumivaneBaseOrigin. Nothing but the globals
// named there leaks into the page.
(function () {
  "use strict";

  const bridge = window.__LUMIVANE__;
  if (!bridge || !bridge.core || !bridge.event) return;

  const bridgeCore = bridge.core;
  const bridgeEvent = bridge.event;
  const invoke = (command, args) => bridgeCore.invoke(command, args);
  const listen = (name, handler) => bridgeEvent.listen(name, handler);

  // Filled in by the build from the same settings as the native default origins.
  const DEFAULT_EDITOR_ORIGIN = "@LUMIVANE_DEFAULT_EDITOR_URL@";
  const DEFAULT_BASE_ORIGIN = "@LUMIVANE_DEFAULT_BASE_URL@";

  const SAVE_URL_REGEX = /\/(?:[a-z]{2}|api)\/document\/([0-9a-f-]{36})(?:\/html(?:\/[a-z]+)?)?(?:[?#]|$)/i;
  const DOWNLOAD_URL_REGEX = /\/api\/document\/([0-9a-f-]{36})\/download(?:[?#]|$)/i;
  const UUID_IN_ADDRESS_REGEX = /(?:[/?&])([0-9a-f-]{36})(?:[?&/#]|$)/i;
  const WEB_VIEWER_PATH_REGEX = /^\/[a-z]{2}\/web-viewer\b/i;

  const TOAST_MS = 4500;
  const SAVED_TOAST_MS = 7000;
  const DOWNLOAD_TOAST_MS = 8000;
  const BACK_BUTTON_ID = "lumivane-back";
  const BACK_BUTTON_CHECK_MS = 2000;
  const UI_FONT = '-apple-system, BlinkMacSystemFont, "Segoe UI", Roboto, "Helvetica Neue", Arial, sans-serif';

  const EXTENSIONS_BY_CONTENT_TYPE = Object.freeze({
    "application/pdf": "pdf",
    "application/zip": "zip",
    "application/x-zip-compressed": "zip",
    "application/msword": "doc",
    "application/vnd.openxmlformats-officedocument.wordprocessingml.document": "docx",
    "application/vnd.ms-excel": "xls",
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet": "xlsx",
    "application/vnd.ms-powerpoint": "ppt",
    "application/vnd.openxmlformats-officedocument.presentationml.presentation": "pptx",
    "image/jpeg": "jpg",
    "image/png": "png",
    "image/svg+xml": "svg",
    "text/plain": "txt",
    "text/html": "html",
  });

  function nonEmptyText(value) {
    return typeof value === "string" && value !== "" ? value : "";
  }

  function ignore() {}

  function guarded(work) {
    try {
      work();
    } catch (error) {
      // The editor's own request must go on whatever the watch runs into.
    }
  }

  // An origin global that carries a path never equals a page origin, so such a
  // setting makes no page an editor page.
  function isEditorPage(pageOrigin, pagePath, editorOrigin, baseOrigin) {
    if (pageOrigin === editorOrigin) return true;
    return pageOrigin === baseOrigin && WEB_VIEWER_PATH_REGEX.test(pagePath);
  }

  // Developer shortcuts of the web view: inspector, console, element picker, page source.
  function isLockedShortcut(event) {
    const key = typeof event.key === "string" ? event.key.toLowerCase() : "";
    const ctrlOrMeta = Boolean(event.ctrlKey || event.metaKey);
    const inspectorKey = key === "i" || key === "j" || key === "c";
    if (ctrlOrMeta && (event.altKey || event.shiftKey) && inspectorKey) return true;
    if (key === "f12") return true;
    return ctrlOrMeta && key === "u";
  }

  function uuidFromAddress(address) {
    const match = UUID_IN_ADDRESS_REGEX.exec(String(address));
    return match ? match[1] : null;
  }

  function uuidFromLocation() {
    return uuidFromAddress(window.location.href);
  }

  const isDev = window.__lumivaneIsDev === true;
  const editorOrigin = nonEmptyText(window.__lumivaneEditorOrigin) || DEFAULT_EDITOR_ORIGIN;
  const baseOrigin = nonEmptyText(window.__lumivaneBaseOrigin) || DEFAULT_BASE_ORIGIN;
  const isEditor = isEditorPage(window.location.origin, window.location.pathname, editorOrigin, baseOrigin);

  // Appends to the body, or to the root element of a document without one; while the
  // document is still being parsed, waits once for its content.
  function whenAttachable(attach) {
    if (document.body || document.readyState !== "loading") {
      attach(document.body || document.documentElement);
      return;
    }
    document.addEventListener("DOMContentLoaded", () => attach(document.body || document.documentElement), {
      once: true,
    });
  }

  function styled(tag, css) {
    const node = document.createElement(tag);
    node.style.cssText = css;
    return node;
  }

  function onHover(node, property, normal, hovered) {
    node.addEventListener("mouseenter", () => {
      node.style[property] = hovered;
    });
    node.addEventListener("mouseleave", () => {
      node.style[property] = normal;
    });
  }

  const TOAST_CSS = [
    "position:fixed",
    "top:16px",
    "left:50%",
    "transform:translateX(-50%)",
    "z-index:2147483647",
    "display:flex",
    "align-items:center",
    "gap:10px",
    "box-sizing:border-box",
    "max-width:380px",
    "padding:10px 14px",
    "border-radius:10px",
    "box-shadow:0 8px 24px rgba(15,23,42,0.22),0 2px 6px rgba(15,23,42,0.12)",
    "color:#ffffff",
    "font:13px/1.4 " + UI_FONT,
    "text-align:left",
  ].join(";");

  const TOAST_BUTTON_CSS = [
    "flex:none",
    "margin:0",
    "padding:4px 9px",
    "border:0",
    "border-radius:6px",
    "background:rgba(255,255,255,0.16)",
    "color:#ffffff",
    "font:500 12px/1.3 " + UI_FONT,
    "white-space:nowrap",
    "cursor:pointer",
  ].join(";");

  function showToast(text, kind, actions, ttlMs) {
    const toast = styled("div", TOAST_CSS);
    toast.style.background = kind === "error" ? "#b91c1c" : "#1a1f36";
    toast.setAttribute("role", kind === "error" ? "alert" : "status");

    const message = styled("span", "flex:1 1 auto;min-width:0;overflow-wrap:anywhere");
    message.textContent = text === undefined || text === null ? "" : String(text);
    toast.appendChild(message);

    for (const action of Array.isArray(actions) ? actions : []) {
      const button = styled("button", TOAST_BUTTON_CSS);
      button.type = "button";
      button.textContent = String(action.label);
      onHover(button, "background", "rgba(255,255,255,0.16)", "rgba(255,255,255,0.3)");
      button.addEventListener("click", () => {
        try {
          action.onClick();
        } catch (error) {
          // A failing action still closes its toast.
        }
        toast.remove();
      });
      toast.appendChild(button);
    }

    whenAttachable((parent) => parent && parent.appendChild(toast));
    setTimeout(() => toast.remove(), Number(ttlMs) || TOAST_MS);
  }

  function showErrorToast(failure) {
    showToast(String(failure), "error");
  }

  function fileActions(path) {
    return [
      { label: "Show in folder", onClick: () => invoke("reveal_in_folder", { path }).catch(ignore) },
      { label: "Open", onClick: () => invoke("open_path", { path }).catch(ignore) },
    ];
  }

  function showSavedToast(payload) {
    console.log("[lumivane] saved toast triggered", payload);
    const data = payload || {};
    const path = data.path;
    const name = data.name || "document.pdf";
    if (!path) return;
    showToast(`Saved to ${name}`, "info", fileActions(path), SAVED_TOAST_MS);
  }

  function installLockDown() {
    // Capture phase and preventDefault only: the page's own handlers still see the events.
    document.addEventListener("contextmenu", (event) => event.preventDefault(), true);
    document.addEventListener(
      "keydown",
      (event) => {
        if (isLockedShortcut(event)) event.preventDefault();
      },
      true,
    );
  }

  const MENU_ACTIONS = {
    "lumivane://menu/open-pdf": () => invoke("open_pdf_dialog").catch(showErrorToast),
    "lumivane://menu/go-home": () => invoke("go_home").catch(showErrorToast),
    "lumivane://menu/save": () => {
      if (!isEditor) {
        showToast("Open a PDF before saving.");
        return;
      }
      invoke("trigger_save_in_editor").catch(ignore);
    },
    "lumivane://menu/save-as": () => {
      const uuid = isEditor ? uuidFromLocation() : null;
      if (!uuid) {
        showToast("Open a PDF before using Save As.");
        return;
      }
      invoke("save_as_for_uuid", { uuid }).catch(showErrorToast);
    },
    "lumivane://menu/sign-out": () => invoke("sign_out").catch(showErrorToast),
    // Always the built-in site, whatever service origin this run talks to.
    "lumivane://menu/open-website": () => invoke("open_external", { url: DEFAULT_BASE_ORIGIN }).catch(ignore),
  };

  function registerMenuListeners() {
    for (const [name, action] of Object.entries(MENU_ACTIONS)) {
      // Neither awaited nor checked: a refused registration only means no menu there.
      try {
        Promise.resolve(listen(name, () => action())).catch(ignore);
      } catch (error) {
        ignore();
      }
    }
  }

  if (!isDev) installLockDown();
  registerMenuListeners();
  window.__lumivaneToast = showToast;
  window.__lumivaneShowSavedToast = showSavedToast;

  if (!isEditor) return;

  // ---- Editor pages only from here on. ----

  let localFileUuid = null;

  const BACK_BUTTON_CSS = [
    "position:fixed",
    "top:12px",
    "left:12px",
    "z-index:2147483646",
    "margin:0",
    "padding:7px 14px",
    "border:1px solid rgba(26,31,54,0.12)",
    "border-radius:999px",
    "background:rgba(255,255,255,0.92)",
    "color:#1a1f36",
    "font:500 13px/1.2 " + UI_FONT,
    "box-shadow:0 2px 10px rgba(15,23,42,0.14)",
    "backdrop-filter:blur(8px)",
    "-webkit-backdrop-filter:blur(8px)",
    "cursor:pointer",
  ].join(";");

  function installBackButton() {
    if (document.getElementById(BACK_BUTTON_ID)) return;
    const button = styled("button", BACK_BUTTON_CSS);
    button.id = BACK_BUTTON_ID;
    button.type = "button";
    button.textContent = "\u2190 My files";
    onHover(button, "background", "rgba(255,255,255,0.92)", "#ffffff");
    button.addEventListener("click", () => invoke("go_home").catch(showErrorToast));
    const parent = document.body || document.documentElement;
    if (parent) parent.appendChild(button);
  }

  // The editor may rebuild its page and take the button with it, so it is put back.
  function keepBackButton() {
    whenAttachable(() => {
      installBackButton();
      setInterval(installBackButton, BACK_BUTTON_CHECK_MS);
    });
  }

  function resolveLocalFile() {
    const uuid = uuidFromLocation();
    if (!uuid) return;
    invoke("local_file_for_uuid", { uuid }).then(
      (name) => {
        if (name === null || name === undefined || name === "") return;
        localFileUuid = uuid;
        window.__lumivaneLocalFile = name;
        window.dispatchEvent(new CustomEvent("lumivane:local-file", { detail: name }));
        console.log("[lumivane] document is backed by local file", name);
      },
      (failure) => console.warn("[lumivane] local_file_for_uuid failed", failure),
    );
  }

  function handlePossibleSave(method, url, ok) {
    if (method !== "PUT" && method !== "POST") return;
    const match = SAVE_URL_REGEX.exec(String(url || ""));
    if (!match) return;
    if (!ok) {
      console.warn("[lumivane] save URL matched but response was not ok", method, url);
      return;
    }
    const uuid = match[1];
    // Autosaves of a bound document are not written; its finished download is (below).
    if (uuid === localFileUuid && method === "POST") return;
    console.log("[lumivane] save detected, mirroring uuid", uuid);
    invoke("mirror_save_to_disk", { uuid }).then(
      () => console.log("[lumivane] mirror_save_to_disk ok"),
      (failure) => {
        console.warn("[lumivane] mirror_save_to_disk failed", failure);
        showToast("Could not mirror save to disk: " + String(failure), "error");
      },
    );
  }

  function saveInPlaceIfLocal(uuid) {
    if (uuid !== localFileUuid) return false;
    console.log("[lumivane] download of the local document, saving in place");
    invoke("mirror_save_to_disk", { uuid }).catch((failure) => {
      console.warn("[lumivane] save in place failed", failure);
      showToast("Could not save the file: " + String(failure), "error");
    });
    return true;
  }

  // RFC 6266 with the RFC 5987 extended form first, then the quoted and the bare form.
  function filenameFromContentDisposition(value) {
    if (!value) return null;
    const extended = /filename\*\s*=\s*[^']*'[^']*'([^;]+)/i.exec(value);
    if (extended) {
      const raw = extended[1].trim();
      try {
        return decodeURIComponent(raw);
      } catch (error) {
        return raw;
      }
    }
    const quoted = /filename\s*=\s*"([^"]+)"/i.exec(value);
    if (quoted) return quoted[1].trim();
    const bare = /filename\s*=\s*([^;]+)/i.exec(value);
    if (bare) return bare[1].trim();
    return null;
  }

  function extensionFromContentType(contentType) {
    const type = String(contentType || "").split(";")[0].trim().toLowerCase();
    return Object.prototype.hasOwnProperty.call(EXTENSIONS_BY_CONTENT_TYPE, type)
      ? EXTENSIONS_BY_CONTENT_TYPE[type]
      : null;
  }

  // The header is unreadable when the request crosses origins without exposing it.
  function downloadFileName(contentDisposition, contentType, uuid) {
    const named = filenameFromContentDisposition(contentDisposition);
    if (named) return named;
    return `${uuid.slice(0, 8)}.${extensionFromContentType(contentType) || "bin"}`;
  }

  function lastPathComponent(path) {
    const parts = String(path).split(/[\\/]/);
    return parts[parts.length - 1];
  }

  const FETCH_LINES = {
    saved: "[lumivane] saved to",
    failed: "[lumivane] save_downloaded_file failed",
  };
  const XHR_LINES = {
    saved: "[lumivane] saved (xhr) to",
    failed: "[lumivane] save_downloaded_file (xhr) failed",
  };

  // The bridge carries a Uint8Array, or a stream of them, as bytes, without turning each
  // byte into a number; `bytesPromise` gives either.
  function saveDownload(bytesPromise, filename, lines) {
    bytesPromise
      .then((bytes) => invoke("save_downloaded_file", { filename, bytes }))
      .then(
        (path) => {
          console.log(lines.saved, path);
          if (!path) return;
          const displayName = lastPathComponent(path) || filename;
          showToast(`Saved to ${displayName}`, "info", fileActions(path), DOWNLOAD_TOAST_MS);
        },
        (failure) => {
          console.warn(lines.failed, failure);
          showToast("Could not save downloaded file: " + String(failure), "error");
        },
      );
  }

  function deliverDownloadBytes(buffer, filename) {
    saveDownload(Promise.resolve(new Uint8Array(buffer)), filename, XHR_LINES);
  }

  function handlePossibleDownload(method, url, response) {
    if (method !== "GET" || !response || !response.ok) return;
    const match = DOWNLOAD_URL_REGEX.exec(String(url || ""));
    if (!match) return;
    const uuid = match[1];
    if (saveInPlaceIfLocal(uuid)) return;
    const cd = response.headers.get("content-disposition") || "";
    const ct = response.headers.get("content-type") || "";
    console.log("[lumivane] /download response", { uuid, cd, ct });
    const filename = downloadFileName(cd, ct, uuid);
    console.log("[lumivane] save_downloaded_file ->", filename);
    // The editor reads the response it was given; we read a clone, as it comes in, so that
    // the bytes travel while the rest is still arriving. A reply without a body is empty.
    let body;
    try {
      body = Promise.resolve(response.clone().body || new Uint8Array(0));
    } catch (failure) {
      body = Promise.reject(failure);
    }
    saveDownload(body, filename, FETCH_LINES);
  }

  function handleXhrDownload(request) {
    const match = DOWNLOAD_URL_REGEX.exec(String(request.__lumivaneUrl || ""));
    if (!match) return;
    const uuid = match[1];
    if (saveInPlaceIfLocal(uuid)) return;
    const cd = request.getResponseHeader("content-disposition") || "";
    const ct = request.getResponseHeader("content-type") || "";
    console.log("[lumivane] /download xhr response", { uuid, cd, ct });
    const filename = downloadFileName(cd, ct, uuid);
    const body = request.response;
    if (body instanceof ArrayBuffer) {
      deliverDownloadBytes(body, filename);
    } else if (typeof Blob !== "undefined" && body instanceof Blob) {
      saveDownload(body.arrayBuffer().then((buffer) => new Uint8Array(buffer)), filename, XHR_LINES);
    } else {
      console.warn("[lumivane] xhr response not binary, skipping download mirror");
    }
  }

  // A URL object has no url property of its own; its text is the address.
  function requestUrl(input) {
    if (typeof input === "string") return input;
    if (typeof URL !== "undefined" && input instanceof URL) return input.href;
    if (input && typeof input.url === "string") return input.url;
    return "";
  }

  function requestMethod(input, init) {
    const given = (init && init.method) || (input && typeof input === "object" && input.method) || "GET";
    return String(given).toUpperCase();
  }

  const origFetch = window.fetch;

  function patchedFetch(input, init) {
    const url = requestUrl(input);
    const method = requestMethod(input, init);
    return origFetch.apply(this, arguments).then((response) => {
      guarded(() => handlePossibleSave(method, url, Boolean(response && response.ok)));
      guarded(() => handlePossibleDownload(method, url, response));
      return response;
    });
  }

  const xhrPrototype = window.XMLHttpRequest ? window.XMLHttpRequest.prototype : null;
  const origOpen = xhrPrototype ? xhrPrototype.open : null;
  const origSend = xhrPrototype ? xhrPrototype.send : null;
  // One load listener per request object, also when the editor reuses it.
  const watchedRequests = new WeakSet();

  function onRequestLoad() {
    const ok = this.status >= 200 && this.status <= 299;
    guarded(() => handlePossibleSave(this.__lumivaneMethod, this.__lumivaneUrl, ok));
    if (ok && this.__lumivaneIsDownload) {
      try {
        handleXhrDownload(this);
      } catch (failure) {
        console.warn("[lumivane] xhr download handling failed", failure);
      }
    }
  }

  function patchedOpen(method, url) {
    this.__lumivaneMethod = String(method || "GET").toUpperCase();
    this.__lumivaneUrl = url === undefined || url === null ? "" : url;
    this.__lumivaneIsDownload =
      this.__lumivaneMethod === "GET" && DOWNLOAD_URL_REGEX.test(String(this.__lumivaneUrl));
    const result = origOpen.apply(this, arguments);
    // The response type we forced for an earlier download must not carry over to a reuse.
    if (this.__lumivaneForcedType) {
      this.__lumivaneForcedType = false;
      guarded(() => {
        this.responseType = "";
      });
    }
    return result;
  }

  function patchedSend() {
    if (this.__lumivaneIsDownload && this.responseType === "") {
      try {
        this.responseType = "arraybuffer";
        this.__lumivaneForcedType = true;
      } catch (error) {
        // Synchronous requests refuse a response type; they stay as they are.
      }
    }
    if (!watchedRequests.has(this)) {
      watchedRequests.add(this);
      this.addEventListener("load", onRequestLoad);
    }
    return origSend.apply(this, arguments);
  }

  keepBackButton();
  resolveLocalFile();
  if (typeof origFetch === "function") window.fetch = patchedFetch;
  if (xhrPrototype && origOpen && origSend) {
    xhrPrototype.open = patchedOpen;
    xhrPrototype.send = patchedSend;
  }
})();
