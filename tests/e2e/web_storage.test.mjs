// The web view's own storage lives under the application's data folder and survives a
// restart; cookies are not kept by the engine (the application keeps its session itself).

import assert from 'node:assert/strict';
import { readdir } from 'node:fs/promises';
import { join } from 'node:path';
import { after, before } from 'node:test';
import { test } from './lib/cases.mjs';

import { APP, launchApp, waitFor } from './lib/app.mjs';
import { makeHome } from './lib/desktop.mjs';
import { startPageServer } from './lib/http_server.mjs';

let editor;
before(async () => { editor = await startPageServer({ '/en/doc': '<!doctype html><h1>editor</h1>' }); });
after(() => editor.close());

async function openEditor(home) {
  const app = await launchApp({ binary: APP, home, env: { LUMIVANE_EDITOR_URL: editor.origin, LUMIVANE_BASE_URL: editor.origin } });
  await app.open(`${editor.origin}/en/doc`);
  return app;
}

test('local storage survives a restart; cookies do not', { timeout: 180000 }, async () => {
  const home = await makeHome();
  try {
    const first = await openEditor(home);
    try {
      await first.execute(() => {
        localStorage.setItem('kept', 'yes');
        document.cookie = 'lasting=1; max-age=86400; path=/';
      });
      assert.equal(await first.execute(() => document.cookie), 'lasting=1');
    } finally {
      await first.quit();
    }
    const storage = join(home.dirs.data, 'com.lumivane.desktop', 'webkit', 'data', 'localstorage');
    assert.ok((await readdir(storage)).some((name) => name.startsWith('http_127.0.0.1_')), 'local storage file');

    const second = await openEditor(home);
    try {
      assert.equal(await waitFor('the stored item', () => second.execute(() => localStorage.getItem('kept'))), 'yes');
      assert.equal(await second.execute(() => document.cookie), '');
    } finally {
      await second.quit();
    }
  } finally {
    await home.remove();
  }
});
