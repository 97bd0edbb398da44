'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const readline = require('node:readline');
const { rawRequest, Client } = require('../test-support/client');

const ENTRY = path.join(__dirname, '..');

// Starts the program as scripts do and reads its first line.
function launch(args) {
  const child = spawn(process.execPath, [ENTRY, ...args], { stdio: ['ignore', 'pipe', 'inherit'] });
  const lines = readline.createInterface({ input: child.stdout });
  const first = new Promise((resolve, reject) => {
    lines.once('line', (line) => resolve(JSON.parse(line)));
    child.once('exit', (code) => reject(new Error(`exited with ${code} before printing`)));
  });
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  return { child, first, exited };
}

test('the program prints its origins and account, serves the editor, and keeps its data folder', async (t) => {
  const data = fs.mkdtempSync(path.join(os.tmpdir(), 'local-service-test-'));
  t.after(() => fs.rmSync(data, { recursive: true, force: true }));

  const run = launch(['--base-port', '0', '--editor-port', '0', '--data', data]);
  t.after(() => run.child.kill());
  const info = await run.first;
  assert.match(info.base, /^http:\/\/127\.0\.0\.1:\d+$/);
  assert.match(info.editor, /^http:\/\/127\.0\.0\.1:\d+$/);
  assert.notEqual(info.base, info.editor);
  assert.equal(info.email, 'demo@lumivane.example');
  assert.equal(typeof info.password, 'string');
  assert.equal(info.editorUrl, `${info.editor}/en/${info.document}`);

  const editor = await rawRequest(info.editorUrl);
  assert.equal(editor.status, 200);
  const html = editor.text();
  for (const id of ['stamp', 'save', 'autosave', 'download', 'download-xhr', 'export']) {
    assert.match(html, new RegExp(`<button type="button" id="${id}"`), id);
  }
  assert.match(html, /id="save" data-action="save">Save</);
  assert.match(html, new RegExp(`data-service="${info.base}"`));

  const assets = [
    ['/assets/document.js', /^text\/javascript/], ['/vendor/pdf-lib/pdf-lib.min.js', /^text\/javascript/],
    ['/vendor/pdfjs/pdf.min.mjs', /^text\/javascript/], ['/vendor/pdfjs/pdf.worker.min.mjs', /^text\/javascript/],
    ['/vendor/pdfjs/standard_fonts/FoxitSerif.pfb', /^application\/octet-stream/],
  ];
  for (const [asset, type] of assets) {
    const reply = await rawRequest(`${info.editor}${asset}`);
    assert.equal(reply.status, 200, asset);
    assert.match(reply.headers['content-type'], type, asset);
  }
  assert.equal((await rawRequest(`${info.editor}/vendor/pdfjs/cmaps/..%2F..%2Fpackage.json`)).status, 404);

  const viewer = await rawRequest(`${info.base}/en/web-viewer/${info.document}`);
  assert.equal(viewer.status, 200);
  assert.match(viewer.text(), /data-mode="viewer"/);

  const client = await new Client({ baseOrigin: info.base, account: info }).signIn();
  run.child.kill('SIGTERM');
  assert.deepEqual(await run.exited, { code: 0, signal: null });

  const again = launch(['--data', data]);
  t.after(() => again.child.kill());
  const second = await again.first;
  assert.equal(second.document, info.document, 'the sample is made once');
  client.service.baseOrigin = second.base;
  const account = await client.request('/en/account', { headers: [['Accept', 'application/json']] });
  assert.equal(account.status, 200, 'sessions outlive a restart');
});

test('a bad option stops the program with a usage line', async () => {
  const run = launch(['--base-port', 'eighty']);
  await assert.rejects(run.first, /exited with 2/);
});
