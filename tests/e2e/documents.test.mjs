// Documents and files in the real application against the stand-in service: the PDF of
// the command line, opening local files in the editor, the editor's save written back to
// the local file, downloads, and the three native dialogs driven by keystrokes.

import assert from 'node:assert/strict';
import { mkdir, readFile, readdir } from 'node:fs/promises';
import { join } from 'node:path';

import { APP, waitFor } from './lib/app.mjs';
import { appPid, environmentOf, launchAgain } from './lib/desktop_session.mjs';
import {
  CHOOSER_SETTINGS, DATA_FOLDER, answerDialog, boundFileName, chooserStartsInFolder, downloadsFolder, editorReady,
  libraryHome, localPage, standInService, toastTexts, writePdf,
} from './lib/stand_in_service.mjs';

const stand = standInService();
const { signIn, editorUuid, serviceCopy, homeTest } = stand;
const editorPrefix = () => stand.editorPrefix();

homeTest('a PDF on the command line opens in the editor at start when the saved session is still valid',
  (home) => mkdir(join(home.dirs.home, 'Documents'), { recursive: true }),
  async (home, launch) => {
    const first = await launch();
    await signIn(first);
    await first.waitForUrl(localPage('welcome.html'));
    await first.quit();

    const pdf = await writePdf(join(home.dirs.home, 'Documents', 'Quarterly Report.pdf'), 'quarterly');
    const second = await launch([pdf]);
    const uuid = await editorUuid(second);
    await editorReady(second);
    assert.equal(await boundFileName(second), 'Quarterly Report.pdf');
    assert.deepEqual(await serviceCopy(uuid), await readFile(pdf));
    assert.ok(second.log().includes(`[nav] opening editor at ${editorPrefix()}${uuid}`));
  });

homeTest('signed out, the PDF of the command line opens once the user signs in',
  async (home) => [await writePdf(join(home.dirs.home, 'scan.PDF'), 'scan')],
  async (home, launch, args) => {
    const app = await launch(args);
    await signIn(app);
    const uuid = await editorUuid(app);
    await editorReady(app);
    assert.equal(await boundFileName(app), 'scan.PDF');
    assert.deepEqual(await serviceCopy(uuid), await readFile(args[0]));
  });

homeTest('a library PDF opens in the editor, and the editor\'s Save writes the service\'s copy back to it',
  async (home) => {
    const library = join(home.dirs.home, 'Library');
    await mkdir(library, { recursive: true });
    await writePdf(join(library, 'contract.pdf'), 'contract');
    await writePdf(join(home.dirs.home, 'private.pdf'), 'private');
    await libraryHome(home, [library]);
  },
  async (home, launch) => {
    const app = await launch();
    await signIn(app);
    await app.waitForUrl(localPage('welcome.html'));
    const library = join(home.dirs.home, 'Library');
    const contract = join(library, 'contract.pdf');

    // Every page may call the command: only what the library lists is uploaded.
    assert.deepEqual(await app.invoke('upload_local_file', { path: join(home.dirs.home, 'private.pdf') }),
      { ok: false, error: 'Only PDF files listed in your library folders can be uploaded.', type: 'string' });

    const view = await app.invoke('load_library');
    assert.deepEqual(view.value.folders.map((folder) => folder.files.map((file) => file.path)), [[contract]]);
    assert.deepEqual(await app.invoke('upload_local_file', { path: contract }), { ok: true, value: null });
    const uuid = await editorUuid(app);
    await editorReady(app);
    assert.equal(await boundFileName(app), 'contract.pdf');
    const before = await readFile(contract);

    await app.execute(() => document.getElementById('stamp').click());
    await waitFor('the stamp', () => app.execute(() => document.getElementById('status').dataset.result === 'stamp ok'));
    await app.execute(() => document.getElementById('save').click());
    await waitFor('the saved toast', async () => (await toastTexts(app)).includes('Saved to contract.pdfShow in folderOpen'), 30000);
    const written = await readFile(contract);
    assert.notDeepEqual(written, before);
    assert.deepEqual(written, await serviceCopy(uuid));
    assert.ok(app.log().includes(`[mirror] wrote ${written.length} bytes to ${contract}`));

    // The toast's "Open" may open what was just saved, and nothing else.
    assert.deepEqual(await app.invoke('open_path', { path: contract }), { ok: true, value: null });
    assert.deepEqual(await app.invoke('open_path', { path: join(home.dirs.home, 'private.pdf') }),
      { ok: false, error: 'Only files saved by Lumivane in this session can be opened or shown.', type: 'string' });
    await waitFor('the opener', async () => (await app.opener.opened()).some((uri) => uri.endsWith('/Library/contract.pdf')));
  });

homeTest('the editor\'s download lands in the Downloads folder of the home',
  (home) => downloadsFolder(home),
  async (home, launch) => {
    const app = await launch();
    const uuid = await stand.openSampleDocument(app);

    await app.execute(() => document.getElementById('download').click());
    const downloads = join(home.dirs.home, 'Downloads');
    // The file is written beside its name and renamed into place; the log line follows.
    await app.waitForLog(`[download] wrote `, 30000);
    const files = await readdir(downloads);
    assert.deepEqual(files, ['Sample document.pdf']);
    assert.deepEqual(await readFile(join(downloads, files[0])), await serviceCopy(uuid));
    await waitFor('the download toast', async () => (await toastTexts(app)).some((text) => text.startsWith('Saved to Sample document.pdf')));
  });

homeTest('open_pdf_dialog, add_local_folder and save_as_for_uuid through the native dialogs',
  async (home) => {
    await mkdir(join(home.dirs.home, 'Picked'), { recursive: true });
    await writePdf(join(home.dirs.home, 'Picked', 'picked.pdf'), 'picked');
    await mkdir(join(home.dirs.home, 'Scans'), { recursive: true });
    await writePdf(join(home.dirs.home, 'Scans', 'scan-1.pdf'), 'scan');
    await mkdir(join(home.dirs.home, 'Out'), { recursive: true });
    await chooserStartsInFolder(home);
  },
  async (home, launch) => {
    const app = await launch([], CHOOSER_SETTINGS);
    await signIn(app);
    await app.waitForUrl(localPage('welcome.html'));

    // The folder picker: the typed folder is added and then listed.
    const scans = join(home.dirs.home, 'Scans');
    const added = app.invoke('add_local_folder');
    await answerDialog(app, 'Add a folder', [{ key: 'ctrl+l' }, { text: scans }, { key: 'Return' }]);
    assert.deepEqual(await added, { ok: true, value: 'added' });
    const view = await app.invoke('load_library');
    assert.deepEqual(view.value.folders.map((folder) => folder.path), [scans]);
    assert.deepEqual(JSON.parse(await readFile(join(home.dirs.data, DATA_FOLDER, 'folders.json'), 'utf8')), [scans]);

    // The open dialog: the typed file is uploaded and opened.
    const picked = join(home.dirs.home, 'Picked', 'picked.pdf');
    const opened = app.invoke('open_pdf_dialog');
    await answerDialog(app, 'Open PDF', [{ key: 'ctrl+l' }, { text: picked }, { key: 'Return' }]);
    assert.deepEqual(await opened, { ok: true, value: null });
    const uuid = await editorUuid(app);
    await editorReady(app);
    assert.equal(await boundFileName(app), 'picked.pdf');

    // The save dialog suggests the bound file's name; the typed path gets the copy.
    const copy = join(home.dirs.home, 'Out', 'copy.pdf');
    const saved = app.invoke('save_as_for_uuid', { uuid });
    await answerDialog(app, 'Save PDF As', [{ key: 'ctrl+a' }, { text: copy }, { key: 'Return' }]);
    assert.deepEqual(await saved, { ok: true, value: null });
    assert.deepEqual(await readFile(copy), await serviceCopy(uuid));
    await waitFor('the saved toast', async () => (await toastTexts(app)).some((text) => text.startsWith('Saved to copy.pdf')));
    // A copy: the document stays bound to the file it came from.
    assert.equal(await app.invoke('local_file_for_uuid', { uuid }).then((answer) => answer.value), 'picked.pdf');
  });

// A later launch hands its arguments to the running instance, which opens the PDF at once
// when signed in and otherwise keeps it for the sign-in.
async function launchLater(app, args) {
  const later = await launchAgain(APP, await environmentOf(await appPid(app, APP)), { args });
  assert.equal(later.running, false, 'the later launch must end by itself');
  assert.equal(later.code, 0, later.output());
}

homeTest('a later launch with a PDF while signed in shows that document in the editor',
  async (home) => [await writePdf(join(home.dirs.home, 'first.pdf'), 'first'), await writePdf(join(home.dirs.home, 'second.pdf'), 'second')],
  async (home, launch, [first, second]) => {
    const app = await launch([first]);
    await signIn(app);
    const firstUuid = await editorUuid(app);
    await editorReady(app);

    await launchLater(app, [second]);
    const secondUuid = await waitFor('the second document', async () => {
      const uuid = await editorUuid(app);
      return uuid !== firstUuid ? uuid : null;
    }, 30000);
    await editorReady(app);
    assert.equal(await boundFileName(app), 'second.pdf');
    assert.deepEqual(await serviceCopy(secondUuid), await readFile(second));
  });

homeTest('a later launch with a PDF while signed out opens it after the sign-in',
  async (home) => [await writePdf(join(home.dirs.home, 'waiting.pdf'), 'waiting')],
  async (home, launch, [waiting]) => {
    const app = await launch();
    await app.waitForUrl(localPage('login.html'));
    const requestsBefore = (await stand.requests()).length;
    await launchLater(app, [waiting]);
    assert.equal(await app.currentUrl(), localPage('login.html'));

    await signIn(app);
    const uuid = await editorUuid(app);
    await editorReady(app);
    assert.equal(await boundFileName(app), 'waiting.pdf');
    assert.deepEqual(await serviceCopy(uuid), await readFile(waiting));
    // The PDF waited for the sign-in: its one upload came after it, none before.
    const lines = (await stand.requests()).slice(requestsBefore).map((request) => request.line);
    const uploads = lines.flatMap((line, at) => (line.startsWith('POST /en/document/upload') ? [at] : []));
    assert.equal(uploads.length, 1, lines.join('\n'));
    assert.ok(lines.slice(0, uploads[0]).some((line) => /^POST \S*\/login(\?|$)/.test(line)), lines.join('\n'));
  });
