'use strict';
// Small helpers shared by the routes: body reading, replies, cookies.

const fs = require('node:fs');
const { pipeline } = require('node:stream');

// Reads the whole request body. Past `limit` bytes the rest is drained and
// dropped, so the connection stays usable for the 413 reply.
function readBody(req, limit) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    req.on('data', (chunk) => {
      size += chunk.length;
      if (size <= limit) chunks.push(chunk);
    });
    req.on('end', () => {
      resolve({ size, tooLarge: size > limit, body: size > limit ? null : Buffer.concat(chunks) });
    });
    req.on('error', reject);
  });
}

function send(res, status, headers, body) {
  const payload = body === undefined || body === null ? Buffer.alloc(0) : Buffer.isBuffer(body) ? body : Buffer.from(body);
  for (const [name, value] of Object.entries(headers || {})) res.setHeader(name, value);
  res.setHeader('Content-Length', payload.length);
  res.writeHead(status);
  res.end(payload);
}

// A stored file as the body, read as it is sent: a large document is never held whole.
// The length comes from the open file itself, so a replacement written meanwhile (by
// rename) cannot make it disagree with the bytes. A read that fails part-way ends the
// connection, and the client sees a short reply.
function sendFile(res, status, headers, path) {
  let fd;
  let size;
  try {
    fd = fs.openSync(path, 'r');
    size = fs.fstatSync(fd).size;
  } catch (error) {
    if (fd !== undefined) fs.closeSync(fd);
    throw error;
  }
  for (const [name, value] of Object.entries(headers || {})) res.setHeader(name, value);
  res.setHeader('Content-Length', size);
  res.writeHead(status);
  pipeline(fs.createReadStream(null, { fd, highWaterMark: 1 << 20 }), res, () => {});
}

function sendJson(res, status, value, headers) {
  send(res, status, { 'Content-Type': 'application/json', 'Cache-Control': 'no-store', ...headers },
    JSON.stringify(value));
}

function sendHtml(res, status, html, headers) {
  send(res, status, { 'Content-Type': 'text/html; charset=utf-8', 'Cache-Control': 'no-store', ...headers }, html);
}

// Adds a Set-Cookie line without dropping the ones already queued on the reply.
function appendSetCookie(res, line) {
  const current = res.getHeader('Set-Cookie');
  const lines = current === undefined ? [] : [].concat(current);
  res.setHeader('Set-Cookie', [...lines, line]);
}

// The first cookie of a name wins, as most servers read the Cookie header.
function parseCookies(header) {
  const cookies = new Map();
  for (const piece of (header || '').split(';')) {
    const eq = piece.indexOf('=');
    if (eq < 0) continue;
    const name = piece.slice(0, eq).trim();
    if (name && !cookies.has(name)) cookies.set(name, piece.slice(eq + 1).trim());
  }
  return cookies;
}

// https://www.rfc-editor.org/rfc/rfc6265#section-4.1
function serializeCookie(name, value, { expires, httpOnly = false, path = '/', sameSite = 'Lax' }) {
  const parts = [`${name}=${value}`];
  if (expires) {
    parts.push(`Expires=${expires.toUTCString()}`);
    parts.push(`Max-Age=${Math.max(0, Math.round((expires.getTime() - Date.now()) / 1000))}`);
  }
  parts.push(`Path=${path}`);
  if (httpOnly) parts.push('HttpOnly');
  if (sameSite) parts.push(`SameSite=${sameSite}`);
  return parts.join('; ');
}

// Parses a JSON request body into a plain object; anything else counts as an
// empty form, the way form validation sees a body it cannot read.
function jsonFields(body) {
  try {
    const value = JSON.parse(body.toString('utf8'));
    return value && typeof value === 'object' && !Array.isArray(value) ? value : {};
  } catch {
    return {};
  }
}

function escapeHtml(text) {
  return String(text).replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
}

// An attachment header that any client can read: a plain ASCII fallback name
// plus the exact UTF-8 name in the RFC 6266 / RFC 5987 form.
function contentDisposition(kind, fileName) {
  const fallback = fileName.replace(/[^\x20-\x7e]|["\\]/g, '_');
  const exact = encodeURIComponent(fileName).replace(/['()*]/g, (c) => `%${c.charCodeAt(0).toString(16).toUpperCase()}`);
  return `${kind}; filename="${fallback}"; filename*=UTF-8''${exact}`;
}

module.exports = {
  readBody, send, sendFile, sendJson, sendHtml, appendSetCookie, parseCookies, serializeCookie,
  jsonFields, escapeHtml, contentDisposition,
};
