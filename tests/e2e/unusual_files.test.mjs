// Files the application reads that are not what their names promise, in the real
// application against the stand-in service: a named pipe given as the PDF to open (signed
// out, and with a saved session), a pipe in place of cookies.json, and a library PDF whose
// name is not UTF-8. None of them may hold the application, and a listed file is the file
// that is uploaded, whatever bytes its name holds.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdir, readFile } from 'node:fs/promises';
import { join } from 'node:path';

import { waitFor } from './lib/app.mjs';
import { DATA_FOLDER, editorReady, libraryHome, localPage, standInService, writePdf } from './lib/stand_in_service.mjs';

const stand = standInService();
const { signIn, editorUuid, serviceCopy, homeTest } = stand;

// A named pipe that nothing ever writes to: a reader that waits for a writer waits for good.
function pipeAt(path) {
  execFileSync('mkfifo', [path]);
  return path;
}

const uploadsSent = async () => (await stand.requests()).filter((request) => request.line.startsWith('POST /en/document/upload')).length;

homeTest('signed out, a named pipe given as the PDF: the sign-in ends on the home page with the warning',
  (home) => [pipeAt(join(home.dirs.home, 'pipe.pdf'))],
  async (home, launch, [pipe]) => {
    const uploadsBefore = await uploadsSent();
    const app = await launch([pipe]);
    await signIn(app);
    await app.waitForUrl(localPage('welcome.html'));
    await app.waitForLog(`post-auth upload failed: ${pipe} is not a regular file`);
    assert.equal(await uploadsSent(), uploadsBefore);
  });

homeTest('with a saved session, a named pipe given as the PDF: the start ends on the home page with the warning',
  () => [],
  async (home, launch) => {
    const first = await launch();
    await signIn(first);
    await first.waitForUrl(localPage('welcome.html'));
    await first.quit();

    const pipe = pipeAt(join(home.dirs.home, 'pipe.pdf'));
    const uploadsBefore = await uploadsSent();
    const second = await launch([pipe]);
    await second.waitForUrl(localPage('welcome.html'));
    await second.waitForLog(`post-auth upload failed: ${pipe} is not a regular file`);
    assert.equal(await uploadsSent(), uploadsBefore);
  });

homeTest('a named pipe in place of cookies.json: the start page moves on to the sign-in page',
  async (home) => {
    const data = join(home.dirs.data, DATA_FOLDER);
    await mkdir(data, { recursive: true });
    pipeAt(join(data, 'cookies.json'));
  },
  async (home, launch) => {
    const app = await launch();
    await app.waitForUrl(localPage('login.html'));
    const file = join(home.dirs.data, DATA_FOLDER, 'cookies.json');
    await app.waitForLog(`[auth] could not load cookie jar from ${file}: ${file} is not a regular file`);
  });

homeTest('a library PDF named in Latin-1 is listed, opens in the editor and uploads its exact bytes',
  async (home) => {
    const library = join(home.dirs.home, 'Library');
    await mkdir(library, { recursive: true });
    // "café.pdf" with the é as the one Latin-1 byte 0xE9, which is not UTF-8.
    const file = Buffer.concat([Buffer.from(`${library}/caf`), Buffer.from([0xe9]), Buffer.from('.pdf')]);
    await writePdf(file, 'cafe');
    // A file named with U+FFFD itself, which the listing shows with the same text.
    await writePdf(join(library, 'caf\uFFFD.pdf'), 'look-alike');
    await libraryHome(home, [library]);
    return [file];
  },
  async (home, launch, [file]) => {
    const app = await launch();
    await signIn(app);
    await app.waitForUrl(localPage('welcome.html'));
    const rows = await waitFor('the two rows', async () => {
      const names = await app.execute(() => Array.from(document.querySelectorAll('#folders .file-row .file-name'))
        .map((name) => name.textContent));
      return names.length === 2 ? names : null;
    });
    assert.deepEqual(rows, ['caf\uFFFD.pdf', 'caf\uFFFD.pdf']);

    // Both show the same text; the Latin-1 one carries its exact bytes beside it.
    const view = await app.invoke('load_library');
    const lossy = view.value.folders[0].files.filter((entry) => entry.exactPath !== undefined);
    assert.deepEqual(lossy.map((entry) => Object.keys(entry).sort()), [['exactPath', 'name', 'path', 'size']]);
    assert.equal(lossy[0].exactPath, `${join(home.dirs.home, 'Library')}/caf\u0000e9.pdf`);

    // Each row's Upload sends its own file: one the Latin-1 file, the other its look-alike.
    const uploaded = [];
    for (const row of [1, 2]) {
      if (row > 1) {
        await app.invokeAcrossNavigation('go_home', {});
        await app.waitForUrl(localPage('welcome.html'));
        await waitFor('the rows again', async () => (await app.execute(() => document.querySelectorAll('#folders .file-row').length)) === 2);
      }
      await app.session.click(await app.session.findElement(`#folders .file-row:nth-child(${row}) button`));
      const uuid = await waitFor('a new editor page', async () => {
        const current = await editorUuid(app);
        return uploaded.some((entry) => entry.uuid === current) ? null : current;
      }, 30000);
      await editorReady(app);
      uploaded.push({ uuid, bytes: await serviceCopy(uuid) });
    }
    const originals = [await readFile(file), await readFile(join(home.dirs.home, 'Library', 'caf\uFFFD.pdf'))];
    const matches = uploaded.map(({ bytes }) => originals.findIndex((original) => original.equals(bytes)));
    assert.deepEqual(matches.sort(), [0, 1]);
  });
