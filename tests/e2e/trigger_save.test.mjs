// trigger_save_in_editor clicks the editor's save control in the window's page.

import assert from 'node:assert/strict';
import { after, before } from 'node:test';

import { APP, appTest, waitFor } from './lib/app.mjs';
import { startPageServer } from './lib/http_server.mjs';

// Every clickable element records its id when clicked.
const editorPage = (body) => `<!doctype html><body>${body}<script>
  window.clicked = [];
  for (const element of document.querySelectorAll('[id]'))
    element.addEventListener('click', () => clicked.push(element.id));
</script></body>`;

const PAGES = {
  // A button labelled "Save" comes first; the marked element wins all the same.
  '/en/marked': editorPage(`
    <button id="plain-save">Save</button>
    <div id="marked" data-test="save">disk</div>
    <a id="action" data-action="save">also marked, later</a>
    <button id="save">id save</button>
    <button id="named" name="save">named save</button>`),
  '/en/text-only': editorPage(`
    <button id="other">Open</button>
    <span id="not-a-button">Save</span>
    <div id="role-button" role="button" aria-label="Export"></div>
    <button id="text-save">Save changes</button>
    <button id="later">Save as</button>`),
  '/en/aria-label': editorPage(`<button id="icon-only" aria-label="SAVE document"></button>`),
  '/en/nothing': editorPage(`<button id="cancel">Cancel</button>`),
};

let editor;
before(async () => { editor = await startPageServer(PAGES); });
after(() => editor.close());

const launch = () => ({ binary: APP, env: { LUMIVANE_EDITOR_URL: editor.origin, LUMIVANE_BASE_URL: editor.origin } });

const EXPECTED = [
  ['/en/marked', ['marked']],
  ['/en/text-only', ['text-save']],
  ['/en/aria-label', ['icon-only']],
  ['/en/nothing', []],
];

appTest('clicks the first marked element, else the first button labelled save', { afterStartUpCheck: true, launch }, async (app) => {
  for (const [path, clicked] of EXPECTED) {
    await app.open(editor.origin + path);
    await waitFor('the page', () => app.execute(() => Array.isArray(window.clicked)));
    assert.deepEqual(await app.invoke('trigger_save_in_editor'), { ok: true, value: null }, path);
    if (clicked.length) {
      await waitFor(`a click on ${path}`, () => app.execute(() => window.clicked.length > 0));
    } else {
      // A save button added now takes the click of a second call. The window runs its
      // scripts in order, so once that click is seen the first call's script has run too.
      await app.execute(() => {
        const fence = document.createElement('button');
        fence.id = 'fence';
        fence.textContent = 'Save';
        fence.addEventListener('click', () => clicked.push('fence'));
        document.body.append(fence);
        return true;
      });
      assert.deepEqual(await app.invoke('trigger_save_in_editor'), { ok: true, value: null }, path);
      await waitFor(`the click of the second call on ${path}`, () => app.execute(() => window.clicked.includes('fence')));
    }
    assert.deepEqual(await app.execute(() => window.clicked), clicked.length ? clicked : ['fence'], path);
  }
});
