"use strict";

const { test } = require("node:test");
const assert = require("node:assert/strict");
const { loadDeclarations } = require("./support/scripts");

const home = loadDeclarations("welcome.js", [
  "DEFAULT_READER_STEPS",
  "ADD_FOLDER_MESSAGES",
  "SIZE_UNITS",
  "formatSize",
  "formatDate",
  "meta",
  "present",
  "asRecord",
  "asList",
  "cloudName",
  "readerSteps",
  "addFolderMessage",
  "failureText",
]);

test("formatSize writes bytes in binary units, one decimal below ten", () => {
  const TIB = 1024 ** 4;
  const cases = [
    [512, "512 B"],
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [1536, "1.5 KB"],
    [10239, "10.0 KB"], // below ten before rounding
    [10240, "10 KB"],
    [1048575, "1024 KB"], // rounding never moves up a unit
    [1048576, "1.0 MB"],
    [5000000, "4.8 MB"],
    [5 * TIB, "5120 GB"], // nothing beyond GB
    ["2048", "2.0 KB"], // a numeric text
    [" 2048 ", "2.0 KB"],
    [0, ""],
    [-1, ""],
    ["", ""],
    ["lots", ""],
    [null, ""],
    [undefined, ""],
    [Number.POSITIVE_INFINITY, ""],
    [Number.NaN, ""],
  ];
  for (const [input, expected] of cases) {
    assert.equal(home.formatSize(input), expected, `formatSize(${JSON.stringify(input)})`);
  }
});

test("formatDate writes a valid date alone and nothing for anything else", () => {
  for (const input of ["", null, undefined, "not a date", "2024-13-45T99:00:00Z"]) {
    assert.equal(home.formatDate(input), "", `formatDate(${JSON.stringify(input)})`);
  }
  const text = "2024-03-05T10:20:30Z";
  const shown = home.formatDate(text);
  assert.equal(shown, new Date(text).toLocaleDateString());
  assert.match(shown, /2024/);
  assert.doesNotMatch(shown, /20:30|10:20/, "no time of day");
});

test("meta joins the present parts with a middle dot", () => {
  const cases = [
    [["1.5 KB", "3/5/2024"], "1.5 KB · 3/5/2024"],
    [["", "3/5/2024"], "3/5/2024"], // size 0 shows only the date
    [["1.5 KB", ""], "1.5 KB"],
    [["", ""], ""], // no meta line at all
    [[], ""],
  ];
  for (const [parts, expected] of cases) assert.equal(home.meta(...parts), expected);
});

test("an account document's shown name falls back to its name, then to Untitled", () => {
  const cases = [
    [{ name_with_extension: "Report.pdf", name: "Report" }, "Report.pdf"],
    [{ name_with_extension: "", name: "Report" }, "Report"],
    [{ name_with_extension: null, name: "Report" }, "Report"],
    [{ name: "" }, "Untitled"],
    [{}, "Untitled"],
  ];
  for (const [doc, expected] of cases) assert.equal(home.cloudName(doc), expected, JSON.stringify(doc));
});

test("records and lists from the service of any shape read as empty when they are not one", () => {
  for (const value of [null, undefined, "text", 7, true]) {
    assert.equal(Object.keys(home.asRecord(value)).length, 0, `asRecord(${JSON.stringify(value)})`);
    assert.equal(home.asList(value).length, 0, `asList(${JSON.stringify(value)})`);
  }
  assert.equal(home.cloudName(home.asRecord(null)), "Untitled");
  assert.equal(home.asList([1, 2]).length, 2);
});

test("the default-reader steps are chosen by platform name, linux for any other", () => {
  const LINUX = "In your file manager, right-click a PDF → Properties → Open With → Lumivane.";
  const cases = [
    ["linux", LINUX],
    ["windows", "Settings → Apps → Default apps → search for .pdf → choose Lumivane."],
    ["macos", "In Finder, right-click any PDF → Get Info → Open with → Lumivane → Change All…"],
    ["freebsd", LINUX],
    ["constructor", LINUX], // not a key of the table, whatever the prototype holds
    [undefined, LINUX],
  ];
  for (const [platform, expected] of cases) assert.equal(home.readerSteps(platform), expected, String(platform));
});

test("adding a folder toasts only for added and already-present", () => {
  const cases = [
    ["added", "Folder added."],
    ["already-present", "That folder is already in your list."],
    ["cancelled", null],
    ["toString", null],
    [undefined, null],
  ];
  for (const [answer, expected] of cases) assert.equal(home.addFolderMessage(answer), expected, String(answer));
});

test("a failure shows its message property, else the failure as text", () => {
  const cases = [
    ["Please sign in first.", "Please sign in first."],
    [new Error("disk full"), "disk full"],
    [{ message: "from an object" }, "from an object"],
    [{ code: 3 }, "[object Object]"],
    [42, "42"],
  ];
  for (const [failure, expected] of cases) assert.equal(home.failureText(failure), expected);
});

// Two listings asked one after the other, answered in the order of `order` ("older" first or
// "newer" first), each resolving or rejecting as `outcomes` says: what the page shows.
async function listingsAnswered(order, outcomes) {
  const pending = [];
  const shown = { errors: [], clouds: [] };
  const page = loadDeclarations("welcome.js", ["latestListing", "load"], {
    invoke: () => new Promise((resolve, reject) => pending.push({ resolve, reject })),
    asRecord: (value) => value,
    asList: (value) => value,
    showError: (failure) => shown.errors.push(failure),
    renderCloud: (cloud, cloudError) => shown.clouds.push({ cloud, cloudError }),
    renderFolders: () => {},
  });
  const older = page.load();
  const newer = page.load();
  const answers = { older: pending[0], newer: pending[1] };
  for (const which of order) {
    const outcome = outcomes[which];
    if (outcome.fails) answers[which].reject(outcome.fails);
    else answers[which].resolve({ cloud: outcome.cloud, folders: [], cloudError: null });
    // Each answer is taken in before the next arrives.
    await (which === "older" ? older : newer);
  }
  return shown;
}

test("only the newest listing's answer is shown, whichever comes back last and however it ends", async () => {
  const success = (name) => ({ cloud: [name] });
  const failure = (text) => ({ fails: new Error(text) });
  const cases = [
    { rule: "an older success after a newer success", order: ["newer", "older"],
      outcomes: { older: success("old"), newer: success("new") }, errors: [], clouds: [["new"]] },
    { rule: "an older failure after a newer success", order: ["newer", "older"],
      outcomes: { older: failure("old failure"), newer: success("new") }, errors: [], clouds: [["new"]] },
    { rule: "an older success after a newer failure", order: ["newer", "older"],
      outcomes: { older: success("old"), newer: failure("new failure") }, errors: ["new failure"], clouds: [] },
    { rule: "in order, the older answer is dropped all the same", order: ["older", "newer"],
      outcomes: { older: failure("old failure"), newer: success("new") }, errors: [], clouds: [["new"]] },
    { rule: "in order, a newer failure is shown", order: ["older", "newer"],
      outcomes: { older: success("old"), newer: failure("new failure") }, errors: ["new failure"], clouds: [] },
  ];
  for (const c of cases) {
    const shown = await listingsAnswered(c.order, c.outcomes);
    assert.deepEqual(shown.errors.map((error) => error.message), c.errors, c.rule);
    assert.deepEqual(shown.clouds.map((shownCloud) => shownCloud.cloud), c.clouds, c.rule);
  }
});
