"use strict";

// Loads the real front-end scripts for Node tests: either whole, in a context that stands in
// for the page's globals, or only some named declarations, picked out of the source with a
// parser, so that the page's DOM start-up code never runs.

const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");
const acorn = require("acorn");

const SRC_DIR = path.resolve(__dirname, "..", "..", "..", "src");

// What the native build writes in place of the placeholders (its default settings).
const BUILD_DEFAULTS = Object.freeze({
  "@LUMIVANE_DEFAULT_EDITOR_URL@": "https://editor.lumivane.example",
  "@LUMIVANE_DEFAULT_BASE_URL@": "https://www.lumivane.example",
});

function rawSource(file) {
  return fs.readFileSync(path.join(SRC_DIR, file), "utf8");
}

function builtSource(file) {
  let text = rawSource(file);
  for (const [placeholder, value] of Object.entries(BUILD_DEFAULTS)) {
    text = text.split(placeholder).join(value);
  }
  return text;
}

function childNodes(node) {
  const children = [];
  for (const value of Object.values(node)) {
    if (Array.isArray(value)) {
      for (const item of value) if (item && typeof item.type === "string") children.push(item);
    } else if (value && typeof value.type === "string") {
      children.push(value);
    }
  }
  return children;
}

function declaredNames(node) {
  if (node.type === "FunctionDeclaration" && node.id) return [node.id.name];
  if (node.type === "VariableDeclaration") {
    return node.declarations.filter((d) => d.id.type === "Identifier").map((d) => d.id.name);
  }
  return [];
}

// Every function and variable declaration of the file, at any depth, by name; a name declared
// more than once counts at its shallowest level (the inner ones are locals of some function).
function declarationsOf(source) {
  const found = new Map();
  let level = [acorn.parse(source, { ecmaVersion: "latest", sourceType: "script" })];
  for (let depth = 0; level.length > 0; depth += 1) {
    const next = [];
    for (const node of level) {
      for (const name of declaredNames(node)) {
        if (!found.has(name)) found.set(name, { node, depth, count: 0 });
        const entry = found.get(name);
        if (entry.depth === depth) entry.count += 1;
      }
      next.push(...childNodes(node));
    }
    level = next;
  }
  return found;
}

/**
 * Evaluates the named declarations of `file`, in source order, in a fresh context holding
 * `globals`, and answers an object with them. Names a declaration uses but that are not
 * listed must be provided through `globals`.
 */
function loadDeclarations(file, names, globals = {}) {
  const source = builtSource(file);
  const declarations = declarationsOf(source);
  const nodes = new Set();
  for (const name of names) {
    const entry = declarations.get(name);
    if (!entry) throw new Error(`${file} declares no ${name}`);
    if (entry.count > 1) throw new Error(`${file} declares ${name} more than once at the same level`);
    nodes.add(entry.node);
  }
  const pieces = [...nodes].sort((a, b) => a.start - b.start).map((n) => source.slice(n.start, n.end));
  const code = `"use strict";\n${pieces.join("\n")}\n({ ${names.join(", ")} });`;
  const context = vm.createContext({ ...globals });
  return Object.assign(vm.runInContext(code, context, { filename: file }), { context });
}

/** Runs the whole of `file` with `globals` as the page's window. */
function runScript(file, globals = {}) {
  const context = vm.createContext({ ...globals });
  context.window = context;
  vm.runInContext(builtSource(file), context, { filename: file });
  return context;
}

/**
 * Arguments as the page bridge carries them: copied, a typed array staying one, and a
 * stream of bytes kept as it is, for the test to read.
 */
function carried(args) {
  if (typeof args !== "object" || args === null) return structuredClone(args);
  const streams = Object.entries(args).filter(([, value]) => value instanceof ReadableStream);
  const rest = Object.fromEntries(Object.entries(args).filter(([, value]) => !(value instanceof ReadableStream)));
  return Object.assign(structuredClone(rest), Object.fromEntries(streams));
}

/** A command bridge that records every call and answers through `answer(command, args)`. */
function recordingBridge(answer = () => null) {
  const calls = [];
  const listeners = new Map();
  return {
    calls,
    listeners,
    bridge: {
      core: {
        invoke(command, args) {
          calls.push({ command, args: args === undefined ? undefined : carried(args) });
          try {
            return Promise.resolve(answer(command, args));
          } catch (failure) {
            return Promise.reject(failure);
          }
        },
      },
      event: {
        listen(name, handler) {
          listeners.set(name, handler);
          return Promise.resolve(() => listeners.delete(name));
        },
      },
    },
  };
}

/** Console stand-in that keeps the lines a script writes, by level. */
function recordingConsole() {
  const lines = [];
  const write = (level) => (...parts) => lines.push({ level, parts });
  return { lines, console: { log: write("log"), info: write("info"), warn: write("warn"), error: write("error") } };
}

/** Lets queued promise callbacks and zero-delay timers run. */
function settle() {
  return new Promise((resolve) => setTimeout(resolve, 0));
}

/** Resolves once `condition()` holds, checked every 10 ms; fails after 3 s. */
async function waitUntil(condition, what) {
  for (let waited = 0; waited < 3000; waited += 10) {
    if (condition()) return;
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
  throw new Error(`timed out waiting for ${what}`);
}

// How long nothing more may happen after a fence, for a test that proves that nothing does.
const QUIET_MS = 100;

/**
 * Proves that nothing more comes of what a test did. `allowed` starts one allowed action,
 * and its effect (`seen`) must show first: the script still runs and its answers still
 * arrive. Then a quiet moment passes in which anything else still on its way (a late call,
 * a second answer) would arrive before the test looks.
 */
async function fence(allowed, seen, what) {
  allowed();
  await waitUntil(seen, what);
  await new Promise((resolve) => setTimeout(resolve, QUIET_MS));
}

module.exports = {
  SRC_DIR,
  BUILD_DEFAULTS,
  rawSource,
  builtSource,
  loadDeclarations,
  runScript,
  recordingBridge,
  recordingConsole,
  settle,
  waitUntil,
  fence,
};
