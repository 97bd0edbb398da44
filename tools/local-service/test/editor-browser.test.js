'use strict';
// The editor page in a real WebKit: a person signs in, then uses every
// button; the requests are checked against the patterns the desktop app
// watches, and the stored document against what the page saved.
const test = require('node:test');
const assert = require('node:assert/strict');
const { PDFDocument } = require('pdf-lib');
const { startService } = require('../test-support/client');
const { Browser, browserParts } = require('../test-support/browser');
// The patterns themselves, read out of the desktop app's injected script, and the script
// whole, as the desktop app's window injects it.
const { builtSource, loadDeclarations } = require('../../../tests/frontend/support/scripts');

const { SAVE_URL_REGEX: SAVE_PATTERN, DOWNLOAD_URL_REGEX: DOWNLOAD_PATTERN } = loadDeclarations('inject.js', ['SAVE_URL_REGEX', 'DOWNLOAD_URL_REGEX']);

const parts = browserParts();
const missing = Object.keys(parts).filter((name) => !parts[name]);

// Records what the page fetches, the way the desktop app's script sees it.
const WATCH_FETCH = `
  window.__seen = [];
  const original = window.fetch;
  window.fetch = function (input, init) {
    const url = typeof input === 'string' ? input : input.url;
    const method = ((init && init.method) || 'GET').toUpperCase();
    return original.apply(this, arguments).then((reply) => {
      window.__seen.push({ method, url, ok: reply.ok, disposition: reply.headers.get('Content-Disposition') });
      return reply;
    });
  };`;

// The desktop app's injected script on this page, as its window runs it: the prelude's
// globals (the development flag on, so that no key is held back from the driver), a bridge
// that records every command and answers it with nothing, then the script itself.
function injectScript(service) {
  return `
    window.__lumivaneIsDev = true;
    window.__lumivaneEditorOrigin = ${JSON.stringify(service.editorOrigin)};
    window.__lumivaneBaseOrigin = ${JSON.stringify(service.baseOrigin)};
    window.__commands = [];
    window.__LUMIVANE__ = {
      core: {
        invoke(command, args) {
          window.__commands.push({ command, filename: (args && args.filename) || null });
          return Promise.resolve('');
        },
      },
      event: { listen: () => Promise.resolve(() => {}) },
    };
    ${builtSource('inject.js')}`;
}

test('a person can sign in and use every button of the editor page', { timeout: 300_000 }, async (t) => {
  // A missing part fails the test, as the end-to-end suites do: a skip would read as a pass.
  assert.deepEqual(missing, [], `this test needs ${missing.join(', ')}; scripts/bootstrap installs them`);
  const service = await startService(t, { seedSample: true });
  const record = service.app.documents.records.find((r) => r.uuid === service.sampleDocument);
  const stored = () => service.app.documents.read(record);
  const original = stored();
  const browser = await Browser.start(parts);
  t.after(() => browser.stop());

  const editorUrl = `${service.editorOrigin}/en/${service.sampleDocument}`;
  await browser.open(`${service.baseOrigin}/en?next=${encodeURIComponent(editorUrl)}`);
  await browser.type('input[name=email]', service.account.email);
  await browser.type('input[name=password]', service.account.password);
  await browser.click('#sign-in button[type=submit]');
  const status = "document.getElementById('status')";
  assert.equal(await browser.waitFor(`location.href === ${JSON.stringify(editorUrl)} && ${status}.dataset.result`), 'loaded');
  assert.equal(await browser.run("return document.querySelectorAll('canvas.page').length"), 2);
  assert.equal(await browser.run("return document.getElementById('doc-name').textContent"), 'Sample document.pdf');

  await browser.run(WATCH_FETCH);
  async function press(id, expected) {
    await browser.run(`${status}.dataset.result = ''`);
    await browser.click(`#${id}`);
    assert.equal(await browser.waitFor(`${status}.dataset.result`), expected, id);
    return browser.run(`return ${status}.textContent`);
  }

  await press('stamp', 'stamp ok');
  assert.deepEqual(stored(), original, 'stamping alone saves nothing');
  await press('save', 'save ok');
  const afterSave = stored();
  assert.notDeepEqual(afterSave, original);
  assert.equal((await PDFDocument.load(afterSave)).getPageCount(), 2);

  await press('stamp', 'stamp ok');
  await press('autosave', 'autosave ok');
  const afterAutosave = stored();
  assert.notDeepEqual(afterAutosave, afterSave);

  const size = afterAutosave.length;
  assert.equal(await press('download', 'Download ok'), `Download: Sample document.pdf (${size} bytes)`);
  assert.equal(await press('download-xhr', 'Download (XHR) ok'), `Download (XHR): Sample document.pdf (${size} bytes)`);
  assert.match(await press('export', 'Export ok'), /^Export: Sample document\.zip \(\d+ bytes\)$/);
  // With the desktop app's script, which makes a download's response an ArrayBuffer where
  // the page left its type unset, the page still gets the whole document.
  await browser.run(injectScript(service));
  assert.equal(await press('download-xhr', 'Download (XHR) ok'), `Download (XHR): Sample document.pdf (${size} bytes)`);
  assert.deepEqual(await browser.run('return window.__commands'), [
    { command: 'local_file_for_uuid', filename: null },
    { command: 'save_downloaded_file', filename: 'Sample document.pdf' },
  ]);

  const seen = await browser.run('return window.__seen');
  const saves = seen.filter((s) => s.method !== 'GET' && SAVE_PATTERN.test(s.url));
  assert.deepEqual(saves.map((s) => [s.method, SAVE_PATTERN.exec(s.url)[1], s.ok]),
    [['PUT', service.sampleDocument, true], ['POST', service.sampleDocument, true]]);
  const downloads = seen.filter((s) => s.method === 'GET' && DOWNLOAD_PATTERN.test(s.url));
  assert.deepEqual(downloads.map((s) => s.disposition.split(';')[1].trim()),
    ['filename="Sample document.pdf"', 'filename="Sample document.zip"']);
  assert.ok(seen.every((s) => !DOWNLOAD_PATTERN.test(s.url) || s.method === 'GET'));
});
