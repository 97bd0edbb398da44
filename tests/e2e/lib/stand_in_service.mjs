// The stand-in service (tools/local-service) for suites that drive the real application
// signed in against it: signing in, waiting for the editor page and its document, what the
// service holds, homes prepared before a launch, and the native file dialogs typed into.

import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { promisify } from 'node:util';

import { launchApp, waitFor } from './app.mjs';
import { makeHome } from './desktop.mjs';

const require = createRequire(import.meta.url);
const { startLocalService } = require('../../../tools/local-service/lib/server.js');
const run = promisify(execFile);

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

// GTK's file chooser opens on "Recent" unless told otherwise; starting in the working
// folder lets a typed path be taken at once, as in a user's usual setup. The settings come
// from a key file in the test home instead of the memory backend.
export const CHOOSER_SETTINGS = { GSETTINGS_BACKEND: 'keyfile' };
export async function chooserStartsInFolder(home) {
  const folder = join(home.dirs.config, 'glib-2.0', 'settings');
  await mkdir(folder, { recursive: true });
  await writeFile(join(folder, 'keyfile'), "[org/gtk/settings/file-chooser]\nstartup-mode='cwd'\n");
}

// The native dialog titled `title`, once it is on the display.
export async function findDialog(app, title) {
  const env = { ...process.env, DISPLAY: app.display.display };
  const { stdout } = await run('xdotool', ['search', '--sync', '--name', `^${title}$`], { env, timeout: 20000 });
  return stdout.trim().split('\n')[0];
}

// Types into the native file dialog titled `title` and presses keys, as a user would.
export async function answerDialog(app, title, keys) {
  const env = { ...process.env, DISPLAY: app.display.display };
  const window = await findDialog(app, title);
  await run('xdotool', ['windowfocus', '--sync', window], { env });
  for (const step of keys) {
    if (step.key) await run('xdotool', ['key', '--window', window, '--clearmodifiers', step.key], { env });
    else await run('xdotool', ['type', '--window', window, '--delay', '20', step.text], { env });
    await new Promise((resolve) => setTimeout(resolve, 300));
  }
}

// Call at the top of a suite; the service runs for the whole suite.
export function standInService() {
  const stand = {
    service: null,
    environment: () => ({ LUMIVANE_EDITOR_URL: stand.service.editorOrigin, LUMIVANE_BASE_URL: stand.service.baseOrigin }),
    editorPrefix: () => `${stand.service.editorOrigin}/en/`,

    async signIn(app) {
      await app.waitForUrl(localPage('login.html'));
      const { email, password } = stand.service.account;
      const outcome = await app.invoke('login', { email, password });
      assert.equal(outcome.ok, true, JSON.stringify(outcome));
      assert.equal(outcome.value.ok, true, JSON.stringify(outcome));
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

    // Scripts the service's next reply to `path` (see the stand-in's test controls).
    async scriptReply(plan) {
      const reply = await fetch(`${stand.service.baseOrigin}/__test/replies`, {
        method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(plan),
      });
      assert.equal(reply.status, 201, await reply.text());
    },

    // A test with a home of its own that `prepare` fills before the application starts (it
    // answers the command-line arguments); the home outlives each launch of `body` (which
    // may launch again) and is removed at the end. A failure saves a screenshot and the log.
    homeTest(name, prepare, body) {
      test(name, { timeout: 240000 }, async () => {
        const home = await makeHome();
        const launched = [];
        const launch = async (args = [], env = {}) => {
          const app = await launchApp({ env: { ...stand.environment(), ...env }, home, args });
          launched.push(app);
          return app;
        };
        try {
          const args = (await prepare(home)) || [];
          await body(home, launch, args);
        } catch (error) {
          const app = launched[launched.length - 1];
          if (app) {
            try {
              error.message += `\n(screenshot: ${await app.screenshot(name)})`;
            } catch {
              // The window is gone; the failure says why.
            }
          }
          throw error;
        } finally {
          for (const app of launched) await app.quit();
          await home.remove();
        }
      });
    },
  };
  before(async () => { stand.service = await startLocalService({ log: () => {} }); });
  after(() => stand.service.close());
  return stand;
}
