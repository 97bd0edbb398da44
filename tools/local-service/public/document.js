// The editor page (and the read-only viewer). It shows the document's pages
// with pdf.js, changes the bytes with pdf-lib ("Stamp"), and saves and
// downloads through the service with the same requests as the real editor:
//   Save            PUT  /en/document/{uuid}              (fetch, PDF body)
//   Autosave        POST /api/document/{uuid}/html        (fetch, JSON body)
//   Download        GET  /api/document/{uuid}/download    (fetch)
//   Download (XHR)  GET  /api/document/{uuid}/download    (XMLHttpRequest, response type unset)
//   Export          GET  /api/document/{uuid}/download?format=zip (fetch)
// The page itself loads the document from /content, which is no download.
import * as pdfjs from '/vendor/pdfjs/pdf.min.mjs';

pdfjs.GlobalWorkerOptions.workerSrc = '/vendor/pdfjs/pdf.worker.min.mjs';

const page = document.body;
const uuid = page.dataset.uuid;
const service = page.dataset.service;
const statusLine = document.getElementById('status');
const pagesView = document.getElementById('pages');
const buttons = [...document.querySelectorAll('.tools button')];

// Inside the desktop app its own script takes the downloads to disk; the
// page then must not start a second, browser-side download of the same file.
const inDesktopApp = typeof window.__lumivaneToast === 'function';

let documentBytes = null;
let documentName = 'document.pdf';
let stampCount = 0;

function report(result, text, { error = false, link = null } = {}) {
  statusLine.replaceChildren(text);
  if (link) {
    const a = document.createElement('a');
    a.href = link.href;
    a.textContent = link.text;
    statusLine.append(' ', a);
  }
  statusLine.dataset.result = result;
  statusLine.classList.toggle('error', error);
}

function xsrfToken() {
  const match = document.cookie.match(/(?:^|;\s*)XSRF-TOKEN=([^;]*)/);
  if (!match) return '';
  try {
    return decodeURIComponent(match[1]);
  } catch {
    return match[1];
  }
}

function serviceFetch(path, init = {}) {
  return fetch(`${service}${path}`, {
    credentials: 'include',
    ...init,
    headers: { 'X-Requested-With': 'XMLHttpRequest', ...init.headers },
  });
}

async function reportFailure(action, status, reply) {
  const signIn = { href: `${service}/en?next=${encodeURIComponent(location.href)}`, text: 'Sign in' };
  if (status === 401) return report(`${action} 401`, 'You are not signed in.', { error: true, link: signIn });
  if (status === 419) return report(`${action} 419`, 'Your session expired. Reload the page.', { error: true });
  let message = '';
  try {
    message = (await reply.json()).message || '';
  } catch { /* not JSON: the status says enough */ }
  report(`${action} ${status}`, `${action} failed (HTTP ${status}). ${message}`.trim(), { error: true });
}

// RFC 6266: the filename* form first, then the plain one.
function fileNameFrom(disposition) {
  if (!disposition) return null;
  const extended = /filename\*\s*=\s*[^']*'[^']*'([^;]+)/i.exec(disposition);
  if (extended) {
    try {
      return decodeURIComponent(extended[1].trim());
    } catch { /* fall through to the plain form */ }
  }
  const plain = /filename\s*=\s*"([^"]+)"/i.exec(disposition) || /filename\s*=\s*([^;]+)/i.exec(disposition);
  return plain ? plain[1].trim() : null;
}

function hand(bytes, type, name, action) {
  if (!inDesktopApp) {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([bytes], { type }));
    link.download = name;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 60_000);
  }
  report(`${action} ok`, `${action}: ${name} (${bytes.byteLength} bytes)`);
}

async function renderPages() {
  const base = (folder) => new URL(`/vendor/pdfjs/${folder}/`, location.href).href;
  const pdf = await pdfjs.getDocument({
    data: documentBytes.slice(),
    cMapUrl: base('cmaps'),
    standardFontDataUrl: base('standard_fonts'),
    wasmUrl: base('wasm'),
    iccUrl: base('iccs'),
  }).promise;
  try {
    const canvases = [];
    for (let n = 1; n <= pdf.numPages; n++) {
      const pdfPage = await pdf.getPage(n);
      const viewport = pdfPage.getViewport({ scale: 1.25 });
      const ratio = window.devicePixelRatio || 1;
      const canvas = document.createElement('canvas');
      canvas.className = 'page';
      canvas.dataset.page = String(n);
      canvas.width = Math.floor(viewport.width * ratio);
      canvas.height = Math.floor(viewport.height * ratio);
      canvas.style.width = `${Math.floor(viewport.width)}px`;
      canvas.style.height = `${Math.floor(viewport.height)}px`;
      await pdfPage.render({ canvas, viewport, transform: ratio === 1 ? undefined : [ratio, 0, 0, ratio, 0, 0] }).promise;
      canvases.push(canvas);
    }
    pagesView.replaceChildren(...canvases);
    page.dataset.pages = String(pdf.numPages);
  } finally {
    await pdf.destroy();
  }
}

async function load() {
  const [details, content] = await Promise.all([
    serviceFetch(`/api/document/${uuid}`, { headers: { Accept: 'application/json' } }),
    serviceFetch(`/api/document/${uuid}/content`, { headers: { Accept: 'application/pdf' } }),
  ]);
  if (!details.ok) return reportFailure('Open', details.status, details);
  if (!content.ok) return reportFailure('Open', content.status, content);
  documentName = (await details.json()).name_with_extension || documentName;
  document.getElementById('doc-name').textContent = documentName;
  document.title = `${documentName} – ${document.title}`;
  documentBytes = new Uint8Array(await content.arrayBuffer());
  await renderPages();
  report('loaded', `${page.dataset.pages} page(s)`);
  return true;
}

async function stamp() {
  const { PDFDocument, StandardFonts, rgb } = window.PDFLib;
  const pdf = await PDFDocument.load(documentBytes);
  const font = await pdf.embedFont(StandardFonts.HelveticaBold);
  stampCount += 1;
  const label = `STAMPED #${stampCount} ${new Date().toLocaleTimeString()}`;
  for (const pdfPage of pdf.getPages()) {
    const { width } = pdfPage.getSize();
    const y = 60 + ((stampCount - 1) % 8) * 40;
    const x = width - 260;
    pdfPage.drawRectangle({ x, y, width: 220, height: 30, borderColor: rgb(0.75, 0.1, 0.1), borderWidth: 2 });
    pdfPage.drawText(label, { x: x + 10, y: y + 10, size: 12, font, color: rgb(0.75, 0.1, 0.1) });
  }
  documentBytes = await pdf.save();
  await renderPages();
  report('stamp ok', `Stamp #${stampCount} added. Save to keep it.`);
}

function base64(bytes) {
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(text);
}

async function save() {
  const reply = await serviceFetch(`/en/document/${uuid}`, {
    method: 'PUT',
    headers: { Accept: 'application/json', 'Content-Type': 'application/pdf', 'X-XSRF-TOKEN': xsrfToken() },
    body: documentBytes,
  });
  if (!reply.ok) return reportFailure('Save', reply.status, reply);
  report('save ok', `Saved (${(await reply.json()).size} bytes).`);
}

async function autosave() {
  const reply = await serviceFetch(`/api/document/${uuid}/html`, {
    method: 'POST',
    headers: { Accept: 'application/json', 'Content-Type': 'application/json', 'X-XSRF-TOKEN': xsrfToken() },
    body: JSON.stringify({ html: `<div class="pages" data-pages="${page.dataset.pages}"></div>`, pdf: base64(documentBytes) }),
  });
  if (!reply.ok) return reportFailure('Autosave', reply.status, reply);
  report('autosave ok', `Autosaved (${(await reply.json()).size} bytes).`);
}

async function downloadWithFetch(query, accept, action, fallbackName) {
  const reply = await serviceFetch(`/api/document/${uuid}/download${query}`, { headers: { Accept: accept } });
  if (!reply.ok) return reportFailure(action, reply.status, reply);
  const name = fileNameFrom(reply.headers.get('Content-Disposition')) || fallbackName;
  const type = reply.headers.get('Content-Type') || 'application/octet-stream';
  hand(new Uint8Array(await reply.arrayBuffer()), type, name, action);
}

// The response type stays unset, as older editor code leaves it; the bytes
// then come through responseText with the x-user-defined charset. When
// something has switched the request to "arraybuffer", the buffer is used.
function downloadWithXhr() {
  return new Promise((resolve) => {
    const xhr = new XMLHttpRequest();
    xhr.open('GET', `${service}/api/document/${uuid}/download`);
    xhr.withCredentials = true;
    xhr.setRequestHeader('Accept', 'application/pdf');
    xhr.setRequestHeader('X-Requested-With', 'XMLHttpRequest');
    xhr.overrideMimeType('text/plain; charset=x-user-defined');
    xhr.onload = async () => {
      if (xhr.status < 200 || xhr.status > 299) {
        await reportFailure('Download (XHR)', xhr.status, { json: async () => JSON.parse(xhr.responseType === '' ? xhr.responseText : '{}') });
        return resolve();
      }
      const bytes = xhr.responseType === 'arraybuffer'
        ? new Uint8Array(xhr.response)
        : Uint8Array.from(xhr.responseText, (c) => c.charCodeAt(0) & 0xff);
      const name = fileNameFrom(xhr.getResponseHeader('Content-Disposition')) || documentName;
      hand(bytes, 'application/pdf', name, 'Download (XHR)');
      resolve();
    };
    xhr.onerror = () => {
      report('Download (XHR) error', 'Download (XHR) failed: no reply.', { error: true });
      resolve();
    };
    xhr.send();
  });
}

const actions = {
  stamp,
  save,
  autosave,
  download: () => downloadWithFetch('', 'application/pdf', 'Download', documentName),
  'download-xhr': downloadWithXhr,
  export: () => downloadWithFetch('?format=zip', 'application/zip', 'Export', documentName.replace(/\.pdf$/i, '.zip')),
};

function setBusy(busy) {
  for (const button of buttons) button.disabled = busy;
}

for (const button of buttons) {
  button.addEventListener('click', async () => {
    setBusy(true);
    try {
      await actions[button.id]();
    } catch (error) {
      report(`${button.id} error`, `${button.textContent} failed: ${error.message || error}`, { error: true });
    } finally {
      setBusy(false);
    }
  });
}

function showLocalFile(name) {
  if (typeof name !== 'string' || name === '') return;
  const badge = document.getElementById('local-file');
  badge.textContent = `Local file: ${name}`;
  badge.hidden = false;
}

showLocalFile(window.__lumivaneLocalFile);
window.addEventListener('lumivane:local-file', (event) => showLocalFile(event.detail));

setBusy(true);
load()
  .then((loaded) => setBusy(!loaded))
  .catch((error) => report('open error', `Could not open the document: ${error.message || error}`, { error: true }));
