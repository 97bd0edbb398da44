// The dispatcher and the shell's own commands, called through the page bridge from an
// editor page, as the injected script calls them.

import assert from 'node:assert/strict';
import { writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { after, before } from 'node:test';

import { APP, FIXTURE_APP, appTest, waitFor } from './lib/app.mjs';
import { startPageServer } from './lib/http_server.mjs';

// The frame tries the message channel itself, with a guessed token, and reports back.
const FORGING_FRAME = `<!doctype html><script>
  const report = (result) => parent.postMessage(result, '*');
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.lumivane;
  if (!channel) report({ channel: false });
  else channel.postMessage({ token: 'guessed', cmd: 'platform_name', args: '{}' })
    .then((answer) => report({ channel: true, answer: String(answer), bridge: typeof window.__LUMIVANE__ }),
          (error) => report({ channel: true, error: String(error && error.message || error), bridge: typeof window.__LUMIVANE__ }));
</script>`;

let editor, other;
before(async () => {
  other = await startPageServer({ '/forge': FORGING_FRAME });
  editor = await startPageServer({
    '/en/doc': '<!doctype html><h1>editor</h1>',
    '/en/forged': `<!doctype html><script>window.reports = []; addEventListener('message', (e) => reports.push(e.data));</script>
      <iframe src="${other.origin}/forge"></iframe>`,
  });
});
after(() => Promise.all([editor.close(), other.close()]));

const launch = (binary = APP) => () => ({
  binary, env: { LUMIVANE_EDITOR_URL: editor.origin, LUMIVANE_BASE_URL: editor.origin },
});

async function onEditorPage(app) {
  await app.open(`${editor.origin}/en/doc`);
  await waitFor('the page bridge', () => app.execute(() => typeof window.__LUMIVANE__ === 'object'));
}

const rejected = (error) => ({ ok: false, error, type: 'string' });

appTest('the dispatcher rejects unknown names and bad arguments with plain texts', { afterStartUpCheck: true, launch: launch() }, async (app) => {
  await onEditorPage(app);
  const calls = [
    [['no_such_command', {}], rejected('command "no_such_command" not found')],
    [['Platform_Name'], rejected('command "Platform_Name" not found')],
    [['open_path', {}], rejected('command "open_path": missing required argument "path"')],
    [['open_path', { Path: '/tmp' }], rejected('command "open_path": missing required argument "path"')],
    [['open_external', { url: 42 }], rejected('command "open_external": argument "url" must be a string')],
    [['open_external', { url: null }], rejected('command "open_external": argument "url" must be a string')],
    [['platform_name', ['not', 'an', 'object']], rejected('command "platform_name": arguments must be a JSON object')],
    [['platform_name'], { ok: true, value: 'linux' }],
    [['platform_name', { extra: true }], { ok: true, value: 'linux' }],
  ];
  for (const [[cmd, args], expected] of calls)
    assert.deepEqual(await app.invoke(cmd, args), expected, `${cmd} ${JSON.stringify(args)}`);
});

appTest('open_external hands only http and https addresses to the browser', { afterStartUpCheck: true, launch: launch() }, async (app) => {
  await onEditorPage(app);
  const refused = rejected('Only http(s) URLs are allowed.');
  for (const url of ['HTTPS://www.lumivane.example/', 'ftp://files.example/', 'mailto:a@example.com', 'http:/', ''])
    assert.deepEqual(await app.invoke('open_external', { url }), refused, url);
  for (const url of ['https://www.lumivane.example/pricing', 'http://'])
    assert.deepEqual(await app.invoke('open_external', { url }), { ok: true, value: null }, url);
  await waitFor('the browser to be asked', async () => (await app.opener.opened()).length === 2);
  assert.deepEqual(await app.openedBeforeFence(), ['https://www.lumivane.example/pricing', 'http://']);
});

appTest('open_path opens files this run saved with their handler, and nothing else', { afterStartUpCheck: true, launch: launch() }, async (app) => {
  await onEditorPage(app);
  const saved = await app.invoke('save_downloaded_file', { filename: 'a report.pdf', bytes: [...Buffer.from('%PDF-1.4\n%%EOF\n')] });
  assert.equal(saved.ok, true, JSON.stringify(saved));
  const file = saved.value;
  assert.deepEqual(await app.invoke('open_path', { path: file }), { ok: true, value: null });
  await waitFor('the PDF handler', async () => (await app.opener.opened()).length === 1);
  // GIO hands a local file to the handler as its path.
  assert.deepEqual(await app.opener.opened(), [file]);

  // A file the application did not write, and text that is no file at all, are refused.
  const other = join(app.home.dirs.home, 'run-me.desktop');
  await writeFile(other, '[Desktop Entry]\nType=Application\nExec=false\n');
  for (const path of [other, 'https://www.lumivane.example/']) {
    assert.deepEqual(await app.invoke('open_path', { path }),
      { ok: false, type: 'string', error: 'Only files saved by Lumivane in this session can be opened or shown.' }, path);
  }
  assert.deepEqual(await app.openedBeforeFence(), [file]);
});

appTest('open_path refuses saved files that the desktop would run, whatever their name', { afterStartUpCheck: true, launch: launch() }, async (app) => {
  await onEditorPage(app);
  const save = async (filename, text) => {
    const saved = await app.invoke('save_downloaded_file', { filename, bytes: [...Buffer.from(text)] });
    assert.equal(saved.ok, true, JSON.stringify(saved));
    return saved.value;
  };
  const script = '#!/bin/sh\ntouch "$HOME/ran"\n';
  const runnable = [
    await save('x.desktop', '[Desktop Entry]\nType=Application\nName=x\nExec=sh -c \'touch "$HOME/ran"\'\n'),
    await save('run.sh', script),
    await save('notes.txt', script),
  ];
  const pdf = await save('report.pdf', '%PDF-1.4\n%%EOF\n');
  for (const path of runnable) {
    const name = path.slice(path.lastIndexOf('/') + 1);
    assert.deepEqual(await app.invoke('open_path', { path }), { ok: false, type: 'string',
      error: `Lumivane does not open "${name}": it is a program, script or launcher that would run instead of being shown.` }, path);
  }
  assert.deepEqual(await app.invoke('open_path', { path: pdf }), { ok: true, value: null });
  await waitFor('the PDF handler', async () => (await app.opener.opened()).length === 1);
  // The recording opener handles launchers and scripts too: nothing but the PDF reached it.
  assert.deepEqual(await app.opener.opened(), [pdf]);
});

appTest('a frame inside a page cannot call commands', { afterStartUpCheck: true, launch: launch() }, async (app) => {
  await app.open(`${editor.origin}/en/forged`);
  const reports = await waitFor('the frame\'s report', () => app.execute(() => window.reports.length && window.reports));
  // The bridge's handler lives in a script world of its own: the frame finds none to post to.
  assert.deepEqual(reports, [{ channel: false }]);
  // The page itself still can.
  assert.deepEqual(await app.invoke('platform_name'), { ok: true, value: 'linux' });
});

appTest('the bridge object cannot be replaced, and listen checks its event name', { afterStartUpCheck: true, launch: launch() }, async (app) => {
  await onEditorPage(app);
  const result = await app.session.executeAsync((done) => {
    const original = window.__LUMIVANE__;
    try { window.__LUMIVANE__ = { core: { invoke: () => 'forged' } }; } catch { /* strict pages throw */ }
    try { original.core.invoke = () => 'forged'; } catch { /* frozen */ }
    const unchanged = window.__LUMIVANE__ === original && original.core.invoke('platform_name') instanceof Promise;
    Promise.allSettled([
      original.event.listen('lumivane://menu/save', () => {}),
      original.event.listen('bad name!', () => {}),
    ]).then(([good, bad]) => done({ unchanged, good: good.status, unlisten: typeof good.value,
      bad: bad.reason }));
  });
  assert.deepEqual(result, { unchanged: true, good: 'fulfilled', unlisten: 'function',
    bad: 'invalid event name "bad name!": only letters, digits, "-", "/", ":" and "_" are allowed' });
});

appTest('go_home sends the window to the home page', { afterStartUpCheck: true, launch: launch(FIXTURE_APP) }, async (app) => {
  await onEditorPage(app);
  assert.deepEqual(await app.invoke('go_home'), { ok: true, value: null });
  await app.waitForUrl('lumivane://localhost/welcome.html');
  assert.equal(await app.execute(() => document.getElementById('page').textContent), 'fixture home page');
  await app.waitForLog('[nav] allow lumivane://localhost/welcome.html');
});
