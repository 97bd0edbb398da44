// The stand-in service (tools/local-service) for suites that drive the real application
// against it: its test controls (the requests it received, scripted replies, the last
// e-mailed code), a gate in front of the service origin that can hold a request while the
// test looks at the page, signing in, waiting for the editor page and its document, what
// the service holds, and homes prepared before a launch.

import assert from 'node:assert/strict';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { after, before } from 'node:test';

import { homeTest, waitFor } from './app.mjs';
import { startGate } from './http_server.mjs';

export { CHOOSER_SETTINGS, answerDialog, chooserStartsInFolder } from './desktop_session.mjs';

const require = createRequire(import.meta.url);
const { startLocalService } = require('../../../tools/local-service/lib/server.js');

export const DATA_FOLDER = 'com.lumivane.desktop';

export const localPage = (name) => `lumivane://localhost/${name}`;

// A small valid PDF of its own for each test, so that uploads are told apart.
export async function writePdf(file, title) {
  const { PDFDocument } = require('../../../tools/local-service/node_modules/pdf-lib');
  const document = await PDFDocument.create();
  document.setTitle(title);
  document.addPage([200, 200]).drawText(title, { x: 20, y: 100, size: 12 });
  await writeFile(file, await document.save());
  return file;
}

// Waits until the editor page has loaded its document.
export async function editorReady(app) {
  await waitFor('the editor page', () => app.execute(() => {
    const status = document.getElementById('status');
    return status && status.dataset.result === 'loaded';
  }), 30000);
}

export const boundFileName = (app) => waitFor('the bound file name', () => app.execute(() => window.__lumivaneLocalFile || null));

export const toastTexts = (app) => app.execute(() => Array.from(document.querySelectorAll('[role="status"],[role="alert"]'))
  .map((element) => element.textContent).filter(Boolean));

export function libraryHome(home, folders) {
  const dataFolder = join(home.dirs.data, DATA_FOLDER);
  return mkdir(dataFolder, { recursive: true })
    .then(() => writeFile(join(dataFolder, 'folders.json'), JSON.stringify(folders)));
}

// Names "$HOME/Downloads" as the home's download folder (the XDG user dirs); answers it.
export async function downloadsFolder(home) {
  await mkdir(join(home.dirs.config), { recursive: true });
  await writeFile(join(home.dirs.config, 'user-dirs.dirs'), 'XDG_DOWNLOAD_DIR="$HOME/Downloads"\n');
  return join(home.dirs.home, 'Downloads');
}

async function control(service, method, path, body) {
  const reply = await fetch(`${service.baseOrigin}/__test/${path}`, {
    method,
    headers: body === undefined ? {} : { 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  assert.ok(reply.ok, `test control ${method} ${path}: ${reply.status} ${await reply.clone().text()}`);
  return reply.status === 204 || reply.status === 201 ? null : reply.json();
}

// Call at the top of a suite; the service and its gate run for the whole suite.
export function standInService() {
  const stand = {
    service: null,
    gate: null,
    get account() { return stand.service.account; },
    // The application talks to the service directly...
    environment: () => ({ LUMIVANE_EDITOR_URL: stand.service.editorOrigin, LUMIVANE_BASE_URL: stand.service.baseOrigin }),
    // ...or, for suites that hold requests, through the gate, whose origin is then the
    // service origin the application knows.
    get origin() { return stand.gate.origin; },
    env: () => ({ LUMIVANE_BASE_URL: stand.gate.origin, LUMIVANE_EDITOR_URL: stand.service.editorOrigin }),
    editorPrefix: () => `${stand.service.editorOrigin}/en/`,

    // What reached the service origin, oldest first, as "METHOD /path?query" with the body.
    async requests() {
      const { requests } = await control(stand.service, 'GET', 'requests?origin=base');
      return requests.map((request) => ({ line: `${request.method} ${request.url}`, body: request.body }));
    },
    clearRequests: () => control(stand.service, 'DELETE', 'requests'),
    // The next request for `plan.path` gets the scripted reply (see the stand-in's README).
    scriptReply: (plan) => control(stand.service, 'POST', 'replies', plan),
    clearReplies: () => control(stand.service, 'DELETE', 'replies'),
    lastCode: () => waitFor('the e-mailed code', async () => (await control(stand.service, 'GET', 'last-code')).code),

    // Signs the account in through the page bridge, as the sign-in page would. A successful
    // sign-in moves the window on, which may unload the page before the answer arrives.
    async signIn(app) {
      await app.waitForUrl(localPage('login.html'));
      const { email, password } = stand.service.account;
      const answer = await app.invokeAcrossNavigation('login', { email, password });
      if (answer !== null) assert.equal(answer.ok && answer.value.ok, true, JSON.stringify(answer));
    },

    // The uuid of the editor page the window shows, once it shows one.
    async editorUuid(app) {
      const url = await waitFor('an editor page', async () => {
        const current = await app.currentUrl();
        return current.startsWith(stand.editorPrefix()) ? current : null;
      }, 30000);
      return url.slice(stand.editorPrefix().length);
    },

    // Signs in and opens the account's sample document in the editor; answers its uuid.
    async openSampleDocument(app) {
      await stand.signIn(app);
      await app.waitForUrl(localPage('welcome.html'));
      const uuid = stand.service.sampleDocument;
      assert.deepEqual(await app.invoke('open_cloud_document', { uuid }), { ok: true, value: null });
      assert.equal(await stand.editorUuid(app), uuid);
      await editorReady(app);
      return uuid;
    },

    serviceCopy: (uuid) => readFile(join(stand.service.dataDir, 'documents', `${uuid}.pdf`)),

    // A test whose launches all talk to the service directly (see homeTest in app.mjs).
    homeTest: (name, prepare, body) => homeTest(name, { environment: stand.environment, prepare }, body),
  };
  before(async () => {
    stand.service = await startLocalService({ log: () => {} });
    stand.gate = await startGate(stand.service.baseOrigin);
  });
  after(async () => {
    await stand.gate.close();
    await stand.service.close();
  });
  return stand;
}
