"use strict";

// The editor-page watch on fetch, run against a real HTTP server on loopback. The toast
// renderer is replaced by a recorder here; how toasts look is for the end-to-end tests.

const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const http = require("node:http");
const { loadDeclarations, recordingBridge, recordingConsole, fence } = require("./support/scripts");

const UUID = "0123abcd-4567-89ef-0123-456789abcdef";
const OTHER_UUID = "fedcba98-7654-3210-fedc-ba9876543210";
const FENCE_UUID = "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee";
const PDF_BYTES = Buffer.from([0x25, 0x50, 0x44, 0x46, 0x2d, 0x00, 0xff, 0x0a]);

let server;
let origin;

before(async () => {
  server = http.createServer((request, response) => {
    const url = new URL(request.url, "http://127.0.0.1");
    const status = Number(url.searchParams.get("status") || 200);
    if (url.pathname.endsWith("/download")) {
      const headers = { "content-type": "application/pdf" };
      if (url.pathname.includes(UUID)) headers["content-disposition"] = 'attachment; filename="report.pdf"';
      response.writeHead(status, headers);
      response.end(PDF_BYTES);
      return;
    }
    response.writeHead(status, { "content-type": "application/json" });
    response.end('{"saved":true}');
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
});

after(() => new Promise((resolve) => server.close(resolve)));

async function waitFor(condition, what) {
  for (let waited = 0; waited < 3000; waited += 10) {
    if (condition()) return;
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
  assert.fail(`timed out waiting for ${what}`);
}

// A fresh copy of the watch, with `answer(command, args)` answering the commands.
function editorWatch({ answer = () => null, boundUuid = null } = {}) {
  const { calls, bridge } = recordingBridge(answer);
  const { lines, console } = recordingConsole();
  const toasts = [];
  const loaded = loadDeclarations(
    "inject.js",
    [
      "SAVE_URL_REGEX",
      "DOWNLOAD_URL_REGEX",
      "EXTENSIONS_BY_CONTENT_TYPE",
      "SAVED_TOAST_MS",
      "DOWNLOAD_TOAST_MS",
      "FETCH_LINES",
      "XHR_LINES",
      "ignore",
      "guarded",
      "fileActions",
      "showSavedToast",
      "handlePossibleSave",
      "saveInPlaceIfLocal",
      "filenameFromContentDisposition",
      "extensionFromContentType",
      "downloadFileName",
      "lastPathComponent",
      "saveDownload",
      "handlePossibleDownload",
      "requestUrl",
      "requestMethod",
      "patchedFetch",
    ],
    {
      URL,
      console,
      setTimeout,
      origFetch: fetch,
      invoke: bridge.core.invoke,
      localFileUuid: boundUuid,
      showToast: (text, kind, actions, ttlMs) => toasts.push({ text, kind, actions, ttlMs }),
    },
  );
  const commands = () => calls.map((call) => call.command);
  // An allowed save of another document through the same watch as the fence: its mirror
  // call and the line after the answer must be seen first, then nothing else may come. Its
  // own call and lines are taken out again, so the test sees only what it did itself.
  const detected = (line) => line.parts[0] === "[lumivane] save detected, mirroring uuid" && line.parts[1] === FENCE_UUID;
  const fenceAnswered = () => {
    const start = lines.findIndex(detected);
    return start < 0 ? -1 : lines.findIndex((line, at) => at > start && line.parts[0] === "[lumivane] mirror_save_to_disk ok");
  };
  const fenced = async () => {
    await fence(
      () => loaded.patchedFetch(`${origin}/en/document/${FENCE_UUID}`, { method: "PUT" }).catch(() => {}),
      () => fenceAnswered() >= 0,
      "the fence's mirrored save",
    );
    const fenceCalls = calls.filter((call) => call.args && call.args.uuid === FENCE_UUID);
    assert.equal(fenceCalls.length, 1, "the fence's save is mirrored once");
    calls.splice(calls.indexOf(fenceCalls[0]), 1);
    lines.splice(fenceAnswered(), 1);
    lines.splice(lines.findIndex(detected), 1);
  };
  // Through JSON, so that records made inside the script's context compare as plain data.
  const logged = (level) =>
    lines.filter((line) => line.level === level).map((line) => JSON.parse(JSON.stringify(line.parts)));
  return { ...loaded, calls, commands, toasts, logged, fenced };
}

test("an ok save of an unbound document is mirrored", async (t) => {
  const cases = [
    ["PUT", `/en/document/${UUID}`],
    ["POST", `/api/document/${UUID}/html`],
    ["post", `/api/document/${UUID}/html/autosave?x=1`],
  ];
  for (const [method, path] of cases) {
    await t.test(`${method} ${path}`, async () => {
      const watch = editorWatch();
      const response = await watch.patchedFetch(origin + path, { method, body: "{}" });
      assert.equal(await response.text(), '{"saved":true}', "the editor still reads its response");
      await waitFor(() => watch.logged("log").length === 2, "the mirror answer");
      assert.deepEqual(watch.calls, [{ command: "mirror_save_to_disk", args: { uuid: UUID } }]);
      assert.deepEqual(watch.logged("log"), [
        ["[lumivane] save detected, mirroring uuid", UUID],
        ["[lumivane] mirror_save_to_disk ok"],
      ]);
    });
  }
});

test("a bound document's autosave calls nothing and its save is mirrored", async () => {
  const watch = editorWatch({ boundUuid: UUID });
  await watch.patchedFetch(`${origin}/api/document/${UUID}/html`, { method: "POST" });
  await watch.fenced();
  assert.deepEqual(watch.calls, []);

  await watch.patchedFetch(`${origin}/en/document/${UUID}`, { method: "PUT" });
  await watch.patchedFetch(`${origin}/api/document/${OTHER_UUID}/html`, { method: "POST" });
  await watch.fenced();
  assert.deepEqual(watch.calls, [
    { command: "mirror_save_to_disk", args: { uuid: UUID } },
    { command: "mirror_save_to_disk", args: { uuid: OTHER_UUID } },
  ]);
});

test("a save that is not ok only warns", async () => {
  const watch = editorWatch();
  const url = `${origin}/en/document/${UUID}?status=500`;
  const response = await watch.patchedFetch(url, { method: "PUT" });
  assert.equal(response.status, 500);
  await watch.fenced();
  assert.deepEqual(watch.calls, []);
  assert.deepEqual(watch.logged("warn"), [["[lumivane] save URL matched but response was not ok", "PUT", url]]);
  assert.deepEqual(watch.toasts, []);
});

test("requests that are neither saves nor downloads are passed on untouched", async () => {
  const watch = editorWatch();
  const cases = [
    ["GET", `/en/document/${UUID}`],
    ["DELETE", `/en/document/${UUID}`],
    ["POST", `/api/document/${UUID}/download`],
    ["PUT", "/en/settings"],
  ];
  for (const [method, path] of cases) {
    const response = await watch.patchedFetch(origin + path, { method });
    assert.equal(response.ok, true);
  }
  await watch.fenced();
  assert.deepEqual(watch.calls, []);
  assert.deepEqual(watch.toasts, []);
});

test("a failed mirror warns and shows an error toast", async () => {
  const watch = editorWatch({
    answer: () => {
      throw "Download failed: HTTP 401";
    },
  });
  await watch.patchedFetch(`${origin}/en/document/${UUID}`, { method: "PUT" });
  await waitFor(() => watch.toasts.length === 1, "the error toast");
  assert.deepEqual(watch.logged("warn"), [["[lumivane] mirror_save_to_disk failed", "Download failed: HTTP 401"]]);
  assert.equal(watch.toasts[0].text, "Could not mirror save to disk: Download failed: HTTP 401");
  assert.equal(watch.toasts[0].kind, "error");
});

test("a download of an unbound document lands through save_downloaded_file with a toast", async () => {
  const written = "/home/someone/Downloads/report (1).pdf";
  const watch = editorWatch({ answer: (command) => (command === "save_downloaded_file" ? written : null) });
  const response = await watch.patchedFetch(`${origin}/api/document/${UUID}/download`);
  assert.deepEqual(Buffer.from(await response.arrayBuffer()), PDF_BYTES, "the editor gets the whole body");
  await waitFor(() => watch.toasts.length === 1, "the download toast");

  assert.equal(watch.calls.length, 1);
  const [call] = watch.calls;
  assert.equal(call.command, "save_downloaded_file");
  assert.deepEqual(Object.keys(call.args).sort(), ["bytes", "filename"]);
  assert.equal(call.args.filename, "report.pdf");
  // The clone's body as a stream, which the bridge carries as bytes while it comes in.
  assert.ok(call.args.bytes instanceof ReadableStream, Object.prototype.toString.call(call.args.bytes));
  assert.deepEqual(Buffer.from(await new Response(call.args.bytes).arrayBuffer()), PDF_BYTES);
  const toast = watch.toasts[0];
  assert.equal(toast.text, "Saved to report (1).pdf");
  assert.notEqual(toast.kind, "error");
  assert.equal(toast.ttlMs, 8000);
  assert.deepEqual([...toast.actions].map((action) => action.label), ["Show in folder", "Open"]);
  for (const action of toast.actions) action.onClick();
  assert.deepEqual(watch.calls.slice(1), [
    { command: "reveal_in_folder", args: { path: written } },
    { command: "open_path", args: { path: written } },
  ]);
  assert.deepEqual(watch.logged("log"), [
    ["[lumivane] /download response", { uuid: UUID, cd: 'attachment; filename="report.pdf"', ct: "application/pdf" }],
    ["[lumivane] save_downloaded_file ->", "report.pdf"],
    ["[lumivane] saved to", written],
  ]);
});

test("a download without a readable name is named after the uuid and its type", async () => {
  const watch = editorWatch({ answer: () => "C:\\Users\\me\\Downloads\\fedcba98.pdf" });
  await watch.patchedFetch(`${origin}/api/document/${OTHER_UUID}/download`);
  await waitFor(() => watch.toasts.length === 1, "the download toast");
  assert.equal(watch.calls[0].args.filename, "fedcba98.pdf");
  assert.equal(watch.toasts[0].text, "Saved to fedcba98.pdf", "only the last component of a Windows path");
});

test("an empty answer from save_downloaded_file shows no toast", async () => {
  const watch = editorWatch({ answer: () => "" });
  await watch.patchedFetch(`${origin}/api/document/${UUID}/download`);
  await waitFor(() => watch.logged("log").length === 3, "the saved line");
  await watch.fenced();
  assert.deepEqual(watch.logged("log")[2], ["[lumivane] saved to", ""]);
  assert.deepEqual(watch.toasts, []);
});

test("a refused download write warns and shows an error toast", async () => {
  const failure = "Could not write /home/someone/Downloads/report.pdf: Permission denied (os error 13)";
  const watch = editorWatch({
    answer: () => {
      throw failure;
    },
  });
  await watch.patchedFetch(`${origin}/api/document/${UUID}/download`);
  await waitFor(() => watch.toasts.length === 1, "the error toast");
  assert.deepEqual(watch.logged("warn"), [["[lumivane] save_downloaded_file failed", failure]]);
  assert.deepEqual({ ...watch.toasts[0], actions: undefined }, {
    text: `Could not save downloaded file: ${failure}`,
    kind: "error",
    actions: undefined,
    ttlMs: undefined,
  });
});

test("a download of the bound document saves it in place instead", async () => {
  const watch = editorWatch({ boundUuid: UUID });
  const response = await watch.patchedFetch(`${origin}/api/document/${UUID}/download`);
  assert.deepEqual(Buffer.from(await response.arrayBuffer()), PDF_BYTES);
  await watch.fenced();
  assert.deepEqual(watch.calls, [{ command: "mirror_save_to_disk", args: { uuid: UUID } }]);
  assert.deepEqual(watch.logged("log"), [["[lumivane] download of the local document, saving in place"]]);
  assert.deepEqual(watch.toasts, [], "the native side shows the saved toast itself");
});

test("a failed save in place warns and shows an error toast", async () => {
  const watch = editorWatch({
    boundUuid: UUID,
    answer: () => {
      throw "Permission denied (os error 13)";
    },
  });
  await watch.patchedFetch(`${origin}/api/document/${UUID}/download`);
  await waitFor(() => watch.toasts.length === 1, "the error toast");
  assert.deepEqual(watch.logged("warn"), [["[lumivane] save in place failed", "Permission denied (os error 13)"]]);
  assert.equal(watch.toasts[0].text, "Could not save the file: Permission denied (os error 13)");
  assert.equal(watch.toasts[0].kind, "error");
});

test("a download that is not ok is left alone", async () => {
  const watch = editorWatch();
  const response = await watch.patchedFetch(`${origin}/api/document/${UUID}/download?status=404`);
  assert.equal(response.status, 404);
  await watch.fenced();
  assert.deepEqual(watch.calls, []);
  assert.deepEqual(watch.toasts, []);
});

test("a fetch that fails passes its rejection through untouched", async () => {
  const watch = editorWatch();
  const closed = http.createServer();
  await new Promise((resolve) => closed.listen(0, "127.0.0.1", resolve));
  const port = closed.address().port;
  await new Promise((resolve) => closed.close(resolve));

  const direct = await fetch(`http://127.0.0.1:${port}/en/document/${UUID}`, { method: "PUT" }).catch((e) => e);
  const watched = await watch
    .patchedFetch(`http://127.0.0.1:${port}/en/document/${UUID}`, { method: "PUT" })
    .then(() => null, (e) => e);
  assert.ok(watched instanceof TypeError, "still the fetch's own error");
  assert.equal(watched.message, direct.message);
  assert.deepEqual(watch.calls, []);
});

test("the saved-file toast names the file and offers its two actions", () => {
  const watch = editorWatch();
  watch.showSavedToast({ name: "report.pdf", path: "/docs/report.pdf", size: 1234 });
  watch.showSavedToast({ path: "/docs/unnamed" });
  watch.showSavedToast({ name: "nowhere.pdf" });
  watch.showSavedToast();

  assert.deepEqual(
    watch.toasts.map(({ text, ttlMs }) => ({ text, ttlMs })),
    [
      { text: "Saved to report.pdf", ttlMs: 7000 },
      { text: "Saved to document.pdf", ttlMs: 7000 },
    ],
  );
  assert.equal(watch.logged("log").length, 4, "every call writes its line, shown or not");
  assert.equal(watch.logged("log")[0][0], "[lumivane] saved toast triggered");
  for (const action of watch.toasts[0].actions) action.onClick();
  assert.deepEqual(watch.calls, [
    { command: "reveal_in_folder", args: { path: "/docs/report.pdf" } },
    { command: "open_path", args: { path: "/docs/report.pdf" } },
  ]);
});
