'use strict';
// Document endpoints: upload, recent list, download and export, and the
// editor's two kinds of save. The ones the editor page calls from its own
// origin answer CORS with credentials for that origin only.

const { send, sendFile, sendJson, jsonFields, contentDisposition } = require('./http-util');
const { xsrfMatches } = require('./sessions');
const { publicRecord, looksLikePdf } = require('./document-store');
const { parseMultipart } = require('./multipart');
const { zipSingleFile } = require('./zip');
const { signedInAccount, refuseSessionExpired, refuseUnauthenticated, refuseInvalid } = require('./auth-routes');

const UUID = '([0-9a-fA-F-]{36})';
const RECENT_LIMIT_DEFAULT = 50;
const RECENT_LIMIT_MAX = 100;

// The download's file name is exposed so the editor can name the file it saves.
function editorCorsHeaders(app, req) {
  if (req.headers.origin !== app.editorOrigin) return {};
  return {
    'Access-Control-Allow-Origin': app.editorOrigin,
    'Access-Control-Allow-Credentials': 'true',
    'Access-Control-Expose-Headers': 'Content-Disposition',
    Vary: 'Origin',
  };
}

function allowEditorOrigin({ app, req, res }) {
  for (const [name, value] of Object.entries(editorCorsHeaders(app, req))) res.setHeader(name, value);
}

function preflight(ctx) {
  allowEditorOrigin(ctx);
  if (ctx.req.headers.origin === ctx.app.editorOrigin) {
    ctx.res.setHeader('Access-Control-Allow-Methods', 'GET, POST, PUT');
    ctx.res.setHeader('Access-Control-Allow-Headers', 'Accept, Content-Type, X-Requested-With, X-XSRF-TOKEN');
    ctx.res.setHeader('Access-Control-Max-Age', '600');
  }
  send(ctx.res, 204, {}, null);
}

function refuseNotFound(res) {
  sendJson(res, 404, { message: 'Document not found.' });
}

function currentOwner(app, req) {
  const account = signedInAccount(app, req);
  return account ? account.email : null;
}

// The common gate of the state-changing document requests; answers the
// caller's session owner, or null after it has sent the refusal.
function admitChange(ctx) {
  const { app, req, res } = ctx;
  const owner = currentOwner(app, req);
  if (!owner) refuseUnauthenticated(res);
  else if (!xsrfMatches(req, app.sessions.find(req))) refuseSessionExpired(res);
  else return owner;
  return null;
}

function upload(ctx) {
  const owner = admitChange(ctx);
  if (!owner) return;
  const parts = parseMultipart(ctx.body, ctx.req.headers['content-type']) || [];
  const file = parts.find((p) => p.name === 'file' && p.filename !== null);
  if (!file) return refuseInvalid(ctx.res, { file: ['The file field is required.'] });
  if (!looksLikePdf(file.data)) return refuseInvalid(ctx.res, { file: ['The file field must be a file of type: pdf.'] });
  const record = ctx.app.documents.add(owner, file.filename, Buffer.from(file.data));
  sendJson(ctx.res, 200, { uuid: record.uuid });
}

function recent({ app, req, res, url }) {
  const owner = currentOwner(app, req);
  if (!owner) return refuseUnauthenticated(res);
  const asked = Number.parseInt(url.searchParams.get('limit') ?? '', 10);
  const limit = Number.isNaN(asked) ? RECENT_LIMIT_DEFAULT : Math.min(Math.max(asked, 1), RECENT_LIMIT_MAX);
  sendJson(res, 200, { documents: app.documents.recent(owner, limit).map(publicRecord) });
}

// Finds the caller's document for a read; null after the refusal is sent.
function documentForRead(ctx, uuid) {
  allowEditorOrigin(ctx);
  const owner = currentOwner(ctx.app, ctx.req);
  const record = owner ? ctx.app.documents.find(owner, uuid) : null;
  if (!owner) refuseUnauthenticated(ctx.res);
  else if (!record) refuseNotFound(ctx.res);
  return record;
}

// The document itself, or with ?format=zip the export: the PDF packed in a
// ZIP archive, a file of another type under another name.
function download(ctx, [, uuid]) {
  const record = documentForRead(ctx, uuid);
  if (!record) return;
  const format = ctx.url.searchParams.get('format') || 'pdf';
  const common = { 'Cache-Control': 'no-store' };
  if (format === 'pdf') {
    sendFile(ctx.res, 200, {
      ...common, 'Content-Type': 'application/pdf',
      'Content-Disposition': contentDisposition('attachment', record.name_with_extension),
    }, ctx.app.documents.bytesPath(record));
  } else if (format === 'zip') {
    send(ctx.res, 200, {
      ...common, 'Content-Type': 'application/zip',
      'Content-Disposition': contentDisposition('attachment', `${record.name}.zip`),
    }, zipSingleFile(record.name_with_extension, ctx.app.documents.read(record)));
  } else {
    refuseInvalid(ctx.res, { format: ['The selected format is invalid.'] });
  }
}

// What the editor opens: the bytes inline, which no client takes for a download.
function content(ctx, [, uuid]) {
  const record = documentForRead(ctx, uuid);
  if (record) sendFile(ctx.res, 200, { 'Content-Type': 'application/pdf', 'Cache-Control': 'no-store' }, ctx.app.documents.bytesPath(record));
}

function details(ctx, [, uuid]) {
  const record = documentForRead(ctx, uuid);
  if (record) sendJson(ctx.res, 200, publicRecord(record));
}

function storeEdit(ctx, uuid, bytes) {
  const owner = ctx.owner;
  const record = ctx.app.documents.find(owner, uuid);
  if (!record) return refuseNotFound(ctx.res);
  if (!looksLikePdf(bytes)) return refuseInvalid(ctx.res, { document: ['The document must be a PDF.'] });
  ctx.app.documents.replace(record, bytes);
  sendJson(ctx.res, 200, { ok: true, uuid: record.uuid, size: record.size, updated_at: record.updated_at });
}

// Save: the whole PDF as the body.
function saveDocument(ctx, [, uuid]) {
  allowEditorOrigin(ctx);
  ctx.owner = admitChange(ctx);
  if (ctx.owner) storeEdit(ctx, uuid, ctx.body);
}

// Autosave: the editor's page markup and the current PDF in base64, as JSON.
function autosaveDocument(ctx, [, uuid]) {
  allowEditorOrigin(ctx);
  ctx.owner = admitChange(ctx);
  if (!ctx.owner) return;
  const form = jsonFields(ctx.body);
  if (typeof form.html !== 'string') return refuseInvalid(ctx.res, { html: ['The html field is required.'] });
  if (typeof form.pdf !== 'string') return refuseInvalid(ctx.res, { pdf: ['The pdf field is required.'] });
  storeEdit(ctx, uuid, Buffer.from(form.pdf, 'base64'));
}

const routes = [
  { method: 'POST', path: /^\/en\/document\/upload$/, handler: upload },
  { method: 'GET', path: /^\/en\/document\/recent$/, handler: recent },
  { method: 'GET', path: new RegExp(`^/api/document/${UUID}/download$`), handler: download },
  { method: 'GET', path: new RegExp(`^/api/document/${UUID}/content$`), handler: content },
  { method: 'GET', path: new RegExp(`^/api/document/${UUID}$`), handler: details },
  { method: 'PUT', path: new RegExp(`^/en/document/${UUID}$`), handler: saveDocument },
  { method: 'POST', path: new RegExp(`^/api/document/${UUID}/html$`), handler: autosaveDocument },
  { method: 'OPTIONS', path: new RegExp(`^/api/document/${UUID}(?:/download|/content|/html)?$`), handler: preflight },
  { method: 'OPTIONS', path: new RegExp(`^/en/document/${UUID}$`), handler: preflight },
];

module.exports = { routes, editorCorsHeaders };
