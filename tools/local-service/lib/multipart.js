'use strict';
// Just enough of multipart/form-data (RFC 7578) to take a file part apart.

function headerParams(value) {
  // name=value pairs after the first ";", values plain or quoted with "\" escapes.
  const params = {};
  const pattern = /;\s*([^=;\s]+)\s*=\s*(?:"((?:[^"\\]|\\.)*)"|([^;]*))/g;
  for (const m of value.matchAll(pattern)) {
    params[m[1].toLowerCase()] = m[2] !== undefined ? m[2].replace(/\\(.)/g, '$1') : m[3].trim();
  }
  return params;
}

function boundaryOf(contentType) {
  if (!/^multipart\/form-data\s*;/i.test(contentType || '')) return null;
  return headerParams(contentType.slice(contentType.indexOf(';'))).boundary || null;
}

// RFC 5987: charset'language'percent-encoded-value
function decodeExtValue(value) {
  const m = /^([^']*)'[^']*'(.*)$/.exec(value);
  if (!m) return null;
  try {
    return decodeURIComponent(m[2]);
  } catch {
    return null;
  }
}

function partInfo(headText) {
  const info = { name: null, filename: null, contentType: null };
  for (const line of headText.split('\r\n')) {
    const colon = line.indexOf(':');
    if (colon < 0) continue;
    const field = line.slice(0, colon).trim().toLowerCase();
    const value = line.slice(colon + 1).trim();
    if (field === 'content-type') info.contentType = value;
    if (field !== 'content-disposition') continue;
    const params = headerParams(value.slice(value.indexOf(';') >= 0 ? value.indexOf(';') : value.length));
    info.name = params.name ?? null;
    info.filename = (params['filename*'] && decodeExtValue(params['filename*'])) ?? params.filename ?? null;
  }
  return info;
}

// The parts of the body, or null when it is not a well-formed form.
function parseMultipart(body, contentType) {
  const boundary = boundaryOf(contentType);
  if (!boundary || !body) return null;
  const delimiter = Buffer.from(`--${boundary}`);
  const nextDelimiter = Buffer.from(`\r\n--${boundary}`);
  let pos = body.indexOf(delimiter);
  if (pos < 0) return null;
  const parts = [];
  for (;;) {
    pos += delimiter.length;
    if (body.subarray(pos, pos + 2).toString('latin1') === '--') return parts;
    if (body.subarray(pos, pos + 2).toString('latin1') !== '\r\n') return null;
    const headEnd = body.indexOf('\r\n\r\n', pos + 2);
    if (headEnd < 0) return null;
    const end = body.indexOf(nextDelimiter, headEnd + 4);
    if (end < 0) return null;
    parts.push({ ...partInfo(body.subarray(pos + 2, headEnd).toString('utf8')), data: body.subarray(headEnd + 4, end) });
    pos = end + 2;
  }
}

module.exports = { parseMultipart };
