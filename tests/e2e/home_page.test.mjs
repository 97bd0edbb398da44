// The home page in the real application against the stand-in service: the listing as the
// page renders it (missing and empty folders, local files, account documents as the
// service sent them), the account's error when signed out, the size and date texts, the
// default-reader banner across a restart, a failing upload, "Add folder…" through the
// native dialog, and the menu's Save and Save As.

import assert from 'node:assert/strict';
import { mkdir, writeFile } from 'node:fs/promises';
import { join } from 'node:path';

import { APP, appTest, homeTest, sleep, waitFor } from './lib/app.mjs';
import {
  ACCESSIBILITY_BRIDGE, CHOOSER_SETTINGS, answerDialog, appPid, chooserStartsInFolder, isRunning, pressKeys,
} from './lib/desktop_session.mjs';
import { standInService } from './lib/stand_in_service.mjs';

const WELCOME = 'lumivane://localhost/welcome.html';
const SIGNED_OUT = 'Sign in to see your account files.';

const standIn = standInService();
const environment = () => standIn.env();

// Writes the library of a home: `folders` maps a folder (under the home) to its files,
// name → size in bytes; null for a folder that is listed but does not exist.
async function library(home, folders) {
  const paths = [];
  for (const [folder, files] of Object.entries(folders)) {
    const path = join(home.dirs.home, folder);
    paths.push(path);
    if (files === null) continue;
    await mkdir(path, { recursive: true });
    for (const [name, size] of Object.entries(files)) await writeFile(join(path, name), Buffer.alloc(size, 0x25));
  }
  const data = join(home.dirs.data, 'com.lumivane.desktop');
  await mkdir(data, { recursive: true });
  await writeFile(join(data, 'folders.json'), JSON.stringify(paths));
  return paths;
}

// The listing as the page shows it: the account's rows or its note, then for each folder
// its heading and its note or rows.
const listing = (app) => app.execute(() => {
  const text = (node, selector) => {
    const found = node.querySelector(selector);
    return found ? found.textContent : null;
  };
  const rows = (list) => Array.from(list.children).map((row) => ({
    icon: row.firstElementChild.classList.contains('file-icon'),
    name: text(row, '.file-name'),
    meta: text(row, '.file-meta'),
    badge: text(row, '.badge'),
    action: text(row, 'button'),
  }));
  const note = document.getElementById('cloud-empty');
  return {
    cloudNote: note.hidden ? null : note.textContent,
    cloud: rows(document.getElementById('cloud-list')),
    folders: Array.from(document.getElementById('folders').children).map((node) => {
      if (node.tagName === 'H2') return { heading: Array.from(node.children).map((part) => part.textContent) };
      if (node.tagName === 'P') return { note: node.textContent };
      return { rows: rows(node) };
    }),
  };
});

// Waits until the page has rendered an answer of the listing.
const listed = (app) => waitFor('the listing', async () => {
  const seen = await listing(app);
  return seen.cloudNote !== null || seen.cloud.length > 0 ? seen : null;
});

const toasts = (app) => app.execute(() => Array.from(document.querySelectorAll('[role="status"],[role="alert"]'))
  .map((toast) => ({ role: toast.getAttribute('role'), text: toast.textContent })));

const rowButtons = (app) => app.execute(() => Array.from(document.querySelectorAll('#folders .file-row'))
  .map((row) => ({ name: row.querySelector('.file-name').textContent, disabled: row.querySelector('button').disabled })));

const errorBox = (app) => app.execute(() => {
  const box = document.getElementById('error');
  return box.getClientRects().length > 0 ? box.textContent : null;
});

async function click(app, selector) {
  await app.session.click(await app.session.findElement(selector));
}

async function signedInHome(app) {
  await app.waitForUrl('lumivane://localhost/login.html');
  await standIn.signIn(app);
  await app.waitForUrl(WELCOME);
}

const fileRows = (files) => files.map(([name, meta]) => ({ icon: true, name, meta, badge: 'Local', action: 'Upload' }));

homeTest('the listing shows missing and empty folders, local files and the account\'s documents as they came', {
  environment,
  prepare: (home) => library(home, {
    Gone: null,
    Empty: { 'notes.txt': 10 },
    Library: { 'ten.pdf': 10239, 'empty.pdf': 0, 'Big.PDF': 5000000 },
  }),
}, async (home, launch) => {
  // Early on 5 March in UTC is still 4 March on the American west coast: the time zone and
  // the locale are pinned for this launch, so the date the page writes is known.
  const created = '2024-03-05T03:00:00Z';
  await standIn.scriptReply({
    path: '/en/document/recent',
    json: { documents: [
      { uuid: 'a' },
      { uuid: 'b', name: 'Plan', size: 0, created_at: created },
      { uuid: 'c', name_with_extension: 'Report.pdf', name: 'Report', size: '2048', created_at: 'not a date' },
      { uuid: 'd', name_with_extension: '', name: '<b>Notes</b>', size: 'many' },
    ] },
  });
  const app = await launch([], { TZ: 'America/Los_Angeles', LANG: 'C.UTF-8' });
  await signedInHome(app);
  const seen = await listed(app);
  const path = (folder) => join(home.dirs.home, folder);
  assert.deepEqual(seen, {
    cloudNote: null,
    cloud: [
      { icon: true, name: 'Untitled', meta: null, badge: null, action: 'Open' },
      { icon: true, name: 'Plan', meta: '3/4/2024', badge: null, action: 'Open' },
      { icon: true, name: 'Report.pdf', meta: '2.0 KB', badge: null, action: 'Open' },
      { icon: true, name: '<b>Notes</b>', meta: null, badge: null, action: 'Open' },
    ],
    folders: [
      { heading: ['Gone', path('Gone'), 'Remove'] },
      { note: 'This folder is no longer available.' },
      { heading: ['Empty', path('Empty'), 'Remove'] },
      { note: 'No PDFs in this folder.' },
      { heading: ['Library', path('Library'), 'Remove'] },
      { rows: fileRows([['Big.PDF', '4.8 MB'], ['empty.pdf', null], ['ten.pdf', '10.0 KB']]) },
    ],
  });
  await app.screenshot('home page with files');
});

appTest('signed out, the home page shows the account\'s error alone, and its size and date texts', {
  launch: () => ({ binary: APP, env: environment() }), afterStartUpCheck: true,
}, async (app) => {
  await app.open(WELCOME);
  assert.deepEqual(await listed(app), { cloudNote: SIGNED_OUT, cloud: [], folders: [] });

  const SIZES = [
    [512, '512 B'], [1023, '1023 B'], [1536, '1.5 KB'], [10239, '10.0 KB'], [10240, '10 KB'],
    [1048575, '1024 KB'], [5000000, '4.8 MB'], [5 * 2 ** 40, '5120 GB'], ['2048', '2.0 KB'],
    [0, ''], [-1, ''], ['many', ''], [null, ''], ['1e400', ''],
  ];
  const sizes = await app.execute((values) => values.map((value) => formatSize(value)), SIZES.map(([value]) => value));
  assert.deepEqual(sizes.map((text, at) => [SIZES[at][0], text]), SIZES);
  assert.deepEqual(await app.execute(() => [formatDate('not a date'), formatDate(''), formatDate(null)]), ['', '', '']);
});

appTest('the menu\'s Save and Save As on the home page ask for a PDF first', {
  launch: () => ({ binary: APP, env: environment() }), afterStartUpCheck: true,
}, async (app) => {
  const pid = await appPid(app, APP);
  await app.open(WELCOME);
  await listed(app);
  for (const [key, text] of [['ctrl+s', 'Open a PDF before saving.'], ['ctrl+shift+s', 'Open a PDF before using Save As.']]) {
    await pressKeys(app, pid, key);
    await waitFor(`the toast "${text}"`, async () => (await toasts(app)).some((toast) => toast.text === text));
  }
  assert.deepEqual(await toasts(app), [
    { role: 'status', text: 'Open a PDF before saving.' },
    { role: 'status', text: 'Open a PDF before using Save As.' },
  ]);
  assert.equal(await app.currentUrl(), WELCOME);
});

homeTest('the default-reader banner shows the Linux steps until dismissed, also after a restart', {
  environment,
}, async (home, launch) => {
  const bannerShown = (app) => app.execute(() => {
    const banner = document.getElementById('default-reader-banner');
    return { shown: banner.getClientRects().length > 0, steps: document.getElementById('banner-steps').textContent };
  });
  const first = await launch();
  await first.waitForStartUpCheck();
  await first.open(WELCOME);
  assert.deepEqual(await waitFor('the banner', async () => {
    const banner = await bannerShown(first);
    return banner.shown && banner;
  }), { shown: true, steps: 'In your file manager, right-click a PDF → Properties → Open With → Lumivane.' });
  await first.screenshot('home page, signed out, banner');
  await click(first, '#banner-dismiss');
  assert.equal((await bannerShown(first)).shown, false);
  await first.quit();

  const second = await launch();
  await second.waitForStartUpCheck();
  await second.open(WELCOME);
  await listed(second);
  // The platform query is answered in the order of the calls: once ours is back, one that
  // the page would have made at its start has been answered too.
  assert.deepEqual(await second.invoke('platform_name'), { ok: true, value: 'linux' });
  assert.deepEqual(await bannerShown(second), { shown: false, steps: '' });
});

homeTest('a banner dismissed just before File > Exit stays dismissed at the next start', {
  // The menu bar is read through the accessibility bus while the keys move through it.
  environment: () => ({ ...environment(), ...ACCESSIBILITY_BRIDGE }),
}, async (home, launch) => {
  const bannerShown = (app) => app.execute(() => document.getElementById('default-reader-banner').getClientRects().length > 0);
  const first = await launch();
  const pid = await appPid(first, APP);
  await first.waitForStartUpCheck();
  await first.open(WELCOME);
  await waitFor('the banner', () => bannerShown(first));
  await click(first, '#banner-dismiss');
  // File is the first menu; Exit is its last item.
  await pressKeys(first, pid, { key: 'F10', menu: 'File' }, { key: 'Up', menu: 'File > Exit' }, { key: 'Return', chooses: 'quit' });
  await waitFor('the application to end', () => !isRunning(pid), 15000);

  const second = await launch();
  await second.waitForStartUpCheck();
  await second.open(WELCOME);
  await listed(second);
  // The platform query is answered in the order of the calls: once ours is back, the one
  // that decides about the banner has been answered too.
  assert.deepEqual(await second.invoke('platform_name'), { ok: true, value: 'linux' });
  assert.equal(await bannerShown(second), false);
});

homeTest('a listing answered late does not replace the newer one', {
  environment,
  prepare: (home) => library(home, { First: { 'a.pdf': 100 }, Second: { 'b.pdf': 200 } }),
}, async (home, launch) => {
  const app = await launch();
  await signedInHome(app);
  await listed(app);
  const recentRequests = async () => (await standIn.requests()).filter((request) => request.line.startsWith('GET /en/document/recent')).length;
  const before = await recentRequests();

  // The listing that follows the first removal waits for its account request...
  const held = standIn.gate.hold('GET', '/en/document/recent');
  await click(app, '#folders h2:nth-of-type(1) button');
  await held.arrived;
  // ...while the second removal's listing comes back: no folder is left.
  await click(app, '#folders h2:nth-of-type(2) button');
  await waitFor('the listing without folders', async () => (await listing(app)).folders.length === 0);

  // The older answer arrives now; it still holds the second folder. Once its whole reply
  // has reached the application, only in-process steps are left before the page would show
  // it: a short stretch then shows that it does not.
  await held.release();
  assert.equal(await recentRequests(), before + 2);
  await sleep(500);
  assert.deepEqual((await listing(app)).folders, []);
  assert.equal(await errorBox(app), null);
});

homeTest('a failing Upload gives back its own row\'s button and shows why', {
  environment,
  // Not PDFs: the service refuses them.
  prepare: (home) => library(home, { Library: { 'first.pdf': 300, 'second.pdf': 400 } }),
}, async (home, launch) => {
  const app = await launch();
  await signedInHome(app);
  await listed(app);
  const held = standIn.gate.hold('POST', '/en/document/upload');
  await click(app, '#folders .file-row:first-child button');
  await held.arrived;
  assert.deepEqual(await rowButtons(app), [{ name: 'first.pdf', disabled: true }, { name: 'second.pdf', disabled: false }]);
  assert.equal(await errorBox(app), null);

  await held.release();
  assert.equal(await waitFor('the upload\'s failure', () => errorBox(app)), 'Upload failed: HTTP 422');
  assert.deepEqual(await rowButtons(app), [{ name: 'first.pdf', disabled: false }, { name: 'second.pdf', disabled: false }]);
  assert.equal(await app.currentUrl(), WELCOME);
});

homeTest('"Add folder…" answered with a listed folder, then cancelled: the listing reloads, the toast only the first time', {
  environment: () => ({ ...environment(), ...CHOOSER_SETTINGS }),
  prepare: async (home) => {
    await chooserStartsInFolder(home);
    await library(home, { Library: { 'a.pdf': 100 } });
  },
}, async (home, launch) => {
  const folder = join(home.dirs.home, 'Library');
  const app = await launch();
  await app.waitForStartUpCheck();
  await app.open(WELCOME);
  await listed(app);
  const names = async () => (await rowButtons(app)).map((row) => row.name);
  assert.deepEqual(await names(), ['a.pdf']);

  const ANSWERS = [
    { added: 'b.pdf', keys: [{ key: 'ctrl+l' }, { text: folder }, { key: 'Return' }], toasts: [{ role: 'status', text: 'That folder is already in your list.' }] },
    { added: 'c.pdf', keys: [{ key: 'Escape' }], toasts: [] },
  ];
  for (const answer of ANSWERS) {
    // A toast of the previous answer has to go first, so that each answer's are its own.
    await waitFor('no toast on the page', async () => (await toasts(app)).length === 0);
    // A file that only a new listing can show.
    await writeFile(join(folder, answer.added), Buffer.alloc(10));
    await click(app, '#add-folder-btn');
    await answerDialog(app, 'Add a folder', answer.keys);
    await waitFor(`the listing with ${answer.added}`, async () => (await names()).includes(answer.added));
    assert.deepEqual(await toasts(app), answer.toasts, answer.added);
  }
  assert.equal(await errorBox(app), null);
});
