"use strict";

// Checks on the front-end files as shipped: what the asset table, the native build and the
// page scripts rely on, read from the files themselves.

const { test } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const acorn = require("acorn");
const { SRC_DIR, rawSource } = require("./support/scripts");

const ASSETS = [
  "icon.png",
  "index.html",
  "inject.js",
  "loading.html",
  "login.css",
  "login.html",
  "login.js",
  "welcome.css",
  "welcome.html",
  "welcome.js",
];
const PAGES = { "loading.html": "Lumivane", "index.html": "Lumivane", "login.html": "Sign in to Lumivane", "welcome.html": "Lumivane" };
const SCRIPTS = ["login.js", "welcome.js", "inject.js"];

function parse(file) {
  return acorn.parse(rawSource(file), { ecmaVersion: "latest", sourceType: "script" });
}

function* nodesOf(node) {
  yield node;
  for (const value of Object.values(node)) {
    const items = Array.isArray(value) ? value : [value];
    for (const item of items) if (item && typeof item.type === "string") yield* nodesOf(item);
  }
}

function calls(file, test) {
  return [...nodesOf(parse(file))].filter((n) => n.type === "CallExpression" && test(n.callee));
}

const member = (object, property) => (callee) =>
  callee.type === "MemberExpression" &&
  (object === null || (callee.object.type === "Identifier" && callee.object.name === object)) &&
  !callee.computed &&
  callee.property.name === property;

function idsIn(html) {
  return [...html.matchAll(/\sid="([^"]+)"/g)].map((m) => m[1]);
}

test("the front-end folder is flat and holds exactly the ten assets", () => {
  const entries = fs.readdirSync(SRC_DIR, { withFileTypes: true });
  assert.ok(entries.every((entry) => entry.isFile()), "no subfolders");
  assert.deepEqual(entries.map((entry) => entry.name).sort(), ASSETS);
});

test("every page is English UTF-8 with its title and refers only to assets", () => {
  for (const [page, title] of Object.entries(PAGES)) {
    const html = rawSource(page);
    assert.match(html, /<html lang="en">/, page);
    assert.match(html, /<meta charset="UTF-8">/, page);
    assert.ok(html.includes(`<title>${title}</title>`), `${page} title`);
    for (const [, reference] of html.matchAll(/\s(?:src|href)="([^"]+)"/g)) {
      if (reference === "#") continue;
      assert.ok(ASSETS.includes(reference), `${page} refers to ${reference}`);
    }
    const ids = idsIn(html);
    assert.equal(new Set(ids).size, ids.length, `${page}: ids are unique`);
  }
});

test("the redirect page leaves for the sign-in page at the root, without a history entry", () => {
  const html = rawSource("index.html");
  assert.ok(html.includes('<meta http-equiv="refresh" content="0; url=/login.html">'));
  assert.ok(html.includes("<p>Loading…</p>"));
  assert.ok(html.includes('window.location.replace("/login.html")'));
});

test("every element a page script looks up is in its page", () => {
  const pairs = [
    ["login.js", "login.html"],
    ["welcome.js", "welcome.html"],
  ];
  for (const [script, page] of pairs) {
    const ids = new Set(idsIn(rawSource(page)));
    const wanted = calls(script, (c) => c.type === "Identifier" && c.name === "byId")
      .map((call) => call.arguments[0])
      .filter((arg) => arg.type === "Literal")
      .map((arg) => arg.value);
    assert.ok(wanted.length > 5, `${script} looks elements up by id`);
    for (const id of wanted) assert.ok(ids.has(id), `${page} has #${id}`);
  }
  const fields = rawSource("login.js").match(/const FIELDS = Object\.freeze\(\{([\s\S]*?)\}\)/)[1];
  for (const [, id] of fields.matchAll(/:\s*"([^"]+)"/g)) {
    assert.ok(idsIn(rawSource("login.html")).includes(id), `login.html has the part #${id}`);
  }
});

test("the default origins are the build's placeholders and nothing else looks like one", () => {
  const expected = {
    "inject.js": ["@LUMIVANE_DEFAULT_BASE_URL@", "@LUMIVANE_DEFAULT_EDITOR_URL@"],
    "login.js": ["@LUMIVANE_DEFAULT_BASE_URL@"],
  };
  for (const file of ASSETS.filter((name) => !name.endsWith(".png"))) {
    const found = [...rawSource(file).matchAll(/@[A-Za-z0-9_]+@/g)].map((m) => m[0]).sort();
    assert.deepEqual(found, expected[file] || [], file);
  }
});

test("the scripts run in strict mode", () => {
  for (const file of ["login.js", "welcome.js"]) {
    assert.equal(parse(file).body[0].directive, "use strict", file);
  }
  const [statement, ...rest] = parse("inject.js").body;
  assert.equal(rest.length, 0, "inject.js is one function called at once");
  assert.equal(statement.expression.type, "CallExpression");
  assert.equal(statement.expression.callee.body.body[0].directive, "use strict");
});

test("no script parses text as markup; only the fixed icons go in as markup", () => {
  for (const file of SCRIPTS) {
    const source = rawSource(file);
    for (const sink of ["innerHTML", "outerHTML", "document.write", "DOMParser", "createContextualFragment"]) {
      assert.ok(!source.includes(sink), `${file} uses ${sink}`);
    }
  }
  const markupCalls = SCRIPTS.flatMap((file) => calls(file, member(null, "insertAdjacentHTML")).map((c) => [file, c]));
  assert.equal(markupCalls.length, 1);
  const [file, call] = markupCalls[0];
  assert.equal(file, "welcome.js");
  assert.equal(call.arguments[1].name, "icon");
  const iconArguments = calls("welcome.js", (c) => c.type === "Identifier" && c.name === "fileRow").map(
    (c) => c.arguments[0].properties.find((p) => p.key.name === "icon").value.name,
  );
  assert.deepEqual(iconArguments.sort(), ["CLOUD_ICON", "FILE_ICON"]);
});

test("the page scripts do not log, and every line of the injected script is tagged", () => {
  for (const file of ["login.js", "welcome.js"]) {
    assert.ok(!/\bconsole\./.test(rawSource(file)), `${file} logs`);
  }
  const lines = calls("inject.js", (c) => c.type === "MemberExpression" && c.object.name === "console");
  assert.ok(lines.length >= 10);
  for (const call of lines) {
    const first = call.arguments[0];
    const text = first.type === "Literal" ? first.value : null;
    const tagged =
      (typeof text === "string" && text.startsWith("[lumivane] ")) ||
      (first.type === "MemberExpression" && first.object.name === "lines"); // FETCH_LINES / XHR_LINES
    assert.ok(tagged, `console line at ${call.start}`);
  }
  const table = rawSource("inject.js").match(/const (?:FETCH|XHR)_LINES = \{[\s\S]*?\};/g).join("\n");
  for (const [, text] of table.matchAll(/: "([^"]*)"/g)) assert.ok(text.startsWith("[lumivane] "), text);
});

test("the product logo is a 1024 by 1024 8-bit RGBA PNG", () => {
  const png = fs.readFileSync(path.join(SRC_DIR, "icon.png"));
  assert.deepEqual([...png.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  assert.equal(png.toString("latin1", 12, 16), "IHDR");
  assert.equal(png.readUInt32BE(16), 1024, "width");
  assert.equal(png.readUInt32BE(20), 1024, "height");
  assert.equal(png[24], 8, "bit depth");
  assert.equal(png[25], 6, "colour type RGBA");
});
