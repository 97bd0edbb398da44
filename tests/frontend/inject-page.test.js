"use strict";

// The whole injected script, run as the window shell runs it: prelude globals, then the file.
// Only pages that need no rendering are run here (toasts and the back button are drawn in the
// end-to-end tests); the document is a bare event target that has not finished loading.

const { test } = require("node:test");
const assert = require("node:assert/strict");
const {
  BUILD_DEFAULTS,
  loadDeclarations,
  runScript,
  recordingBridge,
  recordingConsole,
  fence,
} = require("./support/scripts");

const UUID = "0123abcd-4567-89ef-0123-456789abcdef";
const DEFAULT_EDITOR = BUILD_DEFAULTS["@LUMIVANE_DEFAULT_EDITOR_URL@"];
const DEFAULT_BASE = BUILD_DEFAULTS["@LUMIVANE_DEFAULT_BASE_URL@"];
const MENU_EVENTS = [
  "lumivane://menu/open-pdf",
  "lumivane://menu/go-home",
  "lumivane://menu/save",
  "lumivane://menu/save-as",
  "lumivane://menu/sign-out",
  "lumivane://menu/open-website",
];

function loadingDocument() {
  const document = new EventTarget();
  document.readyState = "loading";
  document.body = null;
  return document;
}

function locationOf(address) {
  const url = new URL(address);
  return { href: url.href, origin: url.origin, pathname: url.pathname };
}

// Runs inject.js on the page at `address`; `prelude` holds the three prelude globals.
function runPage(address, { prelude = {}, answer, withBridge = true, bridgeParts } = {}) {
  const recorded = recordingBridge(answer);
  const { lines, console } = recordingConsole();
  const windowEvents = new EventTarget();
  const document = loadingDocument();
  const sentinelFetch = () => Promise.reject(new Error("not reached"));
  let bridge;
  if (withBridge) bridge = bridgeParts ? bridgeParts(recorded.bridge) : recorded.bridge;
  const page = runScript("inject.js", {
    __lumivaneIsDev: false,
    __lumivaneEditorOrigin: DEFAULT_EDITOR,
    __lumivaneBaseOrigin: DEFAULT_BASE,
    ...prelude,
    __LUMIVANE__: bridge,
    location: locationOf(address),
    document,
    console,
    URL,
    CustomEvent,
    setTimeout,
    fetch: sentinelFetch,
    addEventListener: windowEvents.addEventListener.bind(windowEvents),
    dispatchEvent: windowEvents.dispatchEvent.bind(windowEvents),
  });
  return {
    page,
    document,
    windowEvents,
    calls: recorded.calls,
    listeners: recorded.listeners,
    lines,
    fetchReplaced: () => page.fetch !== sentinelFetch,
  };
}

const WEBSITE_CALL = { command: "open_external", args: { url: DEFAULT_BASE } };

// The page's website menu entry as the fence: its call, which ignores any answer, must be
// seen before the test looks, and then nothing else may come.
function menuFence(run) {
  const before = run.calls.length;
  return fence(
    () => run.listeners.get("lumivane://menu/open-website")({ event: "lumivane://menu/open-website", payload: null }),
    () => run.calls.length > before,
    "the website menu entry's call",
  );
}

function keydown(fields) {
  return Object.assign(new Event("keydown", { cancelable: true }), fields);
}

test("a page without the whole bridge gets nothing of the script", () => {
  const cases = [
    ["no bridge", { withBridge: false }],
    ["no event part", { bridgeParts: (b) => ({ core: b.core }) }],
    ["no core part", { bridgeParts: (b) => ({ event: b.event }) }],
  ];
  for (const [what, options] of cases) {
    const run = runPage(`${DEFAULT_EDITOR}/en/${UUID}`, options);
    const contextMenu = new Event("contextmenu", { cancelable: true });
    run.document.dispatchEvent(contextMenu);
    assert.equal(contextMenu.defaultPrevented, false, `${what}: the context menu still opens`);
    assert.equal(run.page.__lumivaneToast, undefined, what);
    assert.equal(run.page.__lumivaneShowSavedToast, undefined, what);
    assert.equal(run.listeners.size, 0, what);
    assert.equal(run.fetchReplaced(), false, what);
  }
});

test("every page with the bridge gets the toast globals and the six menu listeners", () => {
  const run = runPage("lumivane://localhost/welcome.html");
  assert.equal(typeof run.page.__lumivaneToast, "function");
  assert.equal(typeof run.page.__lumivaneShowSavedToast, "function");
  assert.deepEqual([...run.listeners.keys()].sort(), [...MENU_EVENTS].sort());
  assert.equal(run.fetchReplaced(), false, "a local page is not watched");
  assert.deepEqual(run.calls, [], "nothing is asked on a local page");
});

test("the menu listeners call their commands; the website is always the built-in one", async () => {
  const run = runPage("lumivane://localhost/welcome.html", {
    prelude: { __lumivaneBaseOrigin: "http://127.0.0.1:9" },
  });
  for (const name of ["lumivane://menu/open-pdf", "lumivane://menu/go-home", "lumivane://menu/sign-out", "lumivane://menu/open-website"]) {
    run.listeners.get(name)({ event: name, payload: null });
  }
  await menuFence(run);
  assert.deepEqual(run.calls, [
    { command: "open_pdf_dialog", args: undefined },
    { command: "go_home", args: undefined },
    { command: "sign_out", args: undefined },
    { command: "open_external", args: { url: DEFAULT_BASE } },
    WEBSITE_CALL,
  ]);
});

test("save and save as go to the editor only on an editor page with a document", () => {
  const cases = [
    // page, isEditor, expected command or toast
    [`${DEFAULT_EDITOR}/en/${UUID}`, true, "lumivane://menu/save", { command: "trigger_save_in_editor" }],
    [`${DEFAULT_EDITOR}/en/${UUID}`, true, "lumivane://menu/save-as", { command: "save_as_for_uuid", args: { uuid: UUID } }],
    [`${DEFAULT_EDITOR}/en/`, true, "lumivane://menu/save-as", { toast: "Open a PDF before using Save As." }],
    ["lumivane://localhost/welcome.html", false, "lumivane://menu/save", { toast: "Open a PDF before saving." }],
    [`lumivane://localhost/x/${UUID}`, false, "lumivane://menu/save-as", { toast: "Open a PDF before using Save As." }],
  ];
  for (const [address, isEditor, event, expected] of cases) {
    const { calls, bridge } = recordingBridge();
    const toasts = [];
    const menu = loadDeclarations(
      "inject.js",
      ["DEFAULT_BASE_ORIGIN", "UUID_IN_ADDRESS_REGEX", "ignore", "uuidFromAddress", "uuidFromLocation", "MENU_ACTIONS"],
      {
        isEditor,
        window: { location: locationOf(address) },
        invoke: bridge.core.invoke,
        showErrorToast: (failure) => toasts.push({ error: String(failure) }),
        showToast: (text, kind, actions, ttlMs) => toasts.push({ text, kind, actions, ttlMs }),
      },
    );
    menu.MENU_ACTIONS[event]();
    if (expected.toast) {
      assert.deepEqual(calls, [], `${event} on ${address} calls nothing`);
      assert.deepEqual(toasts, [{ text: expected.toast, kind: undefined, actions: undefined, ttlMs: undefined }]);
    } else {
      assert.deepEqual(calls, [{ command: expected.command, args: expected.args }], `${event} on ${address}`);
      assert.deepEqual(toasts, []);
    }
  }
});

test("the lock-down is installed unless the development flag is the boolean true", () => {
  const cases = [
    [false, true],
    ["true", true],
    [1, true],
    [undefined, true],
    [true, false],
  ];
  for (const [flag, lockedDown] of cases) {
    const run = runPage("lumivane://localhost/login.html", { prelude: { __lumivaneIsDev: flag } });
    const seenByPage = [];
    run.document.addEventListener("keydown", (event) => seenByPage.push(event.key));
    const contextMenu = new Event("contextmenu", { cancelable: true });
    run.document.dispatchEvent(contextMenu);
    const inspector = keydown({ key: "I", ctrlKey: true, shiftKey: true });
    run.document.dispatchEvent(inspector);
    const f12 = keydown({ key: "F12" });
    run.document.dispatchEvent(f12);
    const copy = keydown({ key: "c", ctrlKey: true });
    run.document.dispatchEvent(copy);

    const label = `flag ${JSON.stringify(flag)}`;
    assert.equal(contextMenu.defaultPrevented, lockedDown, `${label}: context menu`);
    assert.equal(inspector.defaultPrevented, lockedDown, `${label}: Ctrl+Shift+I`);
    assert.equal(f12.defaultPrevented, lockedDown, `${label}: F12`);
    assert.equal(copy.defaultPrevented, false, `${label}: Ctrl+C copies`);
    assert.deepEqual(seenByPage, ["I", "F12", "c"], `${label}: the page still sees every key`);
  }
});

test("editor pages are recognised with the prelude's origins or, when empty, the built-in ones", () => {
  const cases = [
    [`${DEFAULT_EDITOR}/en/${UUID}`, {}, true],
    [`${DEFAULT_EDITOR}/en/${UUID}`, { __lumivaneEditorOrigin: "" }, true],
    [`${DEFAULT_BASE}/en/web-viewer/${UUID}`, { __lumivaneBaseOrigin: "" }, true],
    [`${DEFAULT_BASE}/en/account`, {}, false],
    [`http://127.0.0.1:4100/en/${UUID}`, { __lumivaneEditorOrigin: "http://127.0.0.1:4100" }, true],
    [`http://127.0.0.1:4100/en/${UUID}`, { __lumivaneEditorOrigin: "http://127.0.0.1:4100/" }, false],
    [`${DEFAULT_EDITOR}/en/${UUID}`, { __lumivaneEditorOrigin: "http://127.0.0.1:4100" }, false],
  ];
  for (const [address, prelude, editor] of cases) {
    const run = runPage(address, { prelude });
    assert.equal(run.fetchReplaced(), editor, `${address} with ${JSON.stringify(prelude)}`);
    assert.deepEqual(run.calls.map((call) => call.command), editor ? ["local_file_for_uuid"] : []);
  }
});

test("a bound document is announced to the editor once its file name arrives", async () => {
  const run = runPage(`${DEFAULT_EDITOR}/en/${UUID}?view=1`, {
    answer: (command) => (command === "local_file_for_uuid" ? "report.pdf" : null),
  });
  const announced = [];
  run.windowEvents.addEventListener("lumivane:local-file", (event) => announced.push(event.detail));
  assert.deepEqual(run.calls, [{ command: "local_file_for_uuid", args: { uuid: UUID } }]);
  assert.equal(run.page.__lumivaneLocalFile, undefined, "unbound until the answer arrives");
  await menuFence(run);
  assert.deepEqual(run.calls, [{ command: "local_file_for_uuid", args: { uuid: UUID } }, WEBSITE_CALL]);
  assert.equal(run.page.__lumivaneLocalFile, "report.pdf");
  assert.deepEqual(announced, ["report.pdf"]);
  assert.deepEqual(
    run.lines.map((line) => [line.level, ...line.parts]),
    [["log", "[lumivane] document is backed by local file", "report.pdf"]],
  );
});

test("a document without a bound file, or whose question fails, stays unbound", async () => {
  const cases = [
    ["null answer", () => null, []],
    ["empty answer", () => "", []],
    [
      "rejection",
      () => {
        throw "unknown command";
      },
      [["warn", "[lumivane] local_file_for_uuid failed", "unknown command"]],
    ],
  ];
  for (const [what, answer, expectedLines] of cases) {
    const run = runPage(`${DEFAULT_EDITOR}/en/${UUID}`, { answer });
    let announced = 0;
    run.windowEvents.addEventListener("lumivane:local-file", () => {
      announced += 1;
    });
    await menuFence(run);
    assert.deepEqual(run.calls, [{ command: "local_file_for_uuid", args: { uuid: UUID } }, WEBSITE_CALL], what);
    assert.equal(run.page.__lumivaneLocalFile, undefined, what);
    assert.equal(announced, 0, what);
    assert.deepEqual(run.lines.map((line) => [line.level, ...line.parts]), expectedLines, what);
  }
  const noUuid = runPage(`${DEFAULT_EDITOR}/en/`);
  assert.deepEqual(noUuid.calls, [], "an address without a uuid asks nothing");
  assert.equal(noUuid.fetchReplaced(), true, "but its requests are still watched");
});
