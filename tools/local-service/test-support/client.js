'use strict';
// What the stand-in's tests share: a started service and a small HTTP client
// with a cookie jar, on node:http so that every header sent is the test's own.

const http = require('node:http');
const { startLocalService } = require('../lib/server');

async function startService(t, options = {}) {
  const lines = [];
  const service = await startLocalService({ seedSample: false, log: (line) => lines.push(line), ...options });
  t.after(() => service.close());
  return { ...service, lines };
}

// Sends one request and reads the whole reply. `headers` is a list of pairs,
// sent in that order; no redirect is followed.
function rawRequest(url, { method = 'GET', headers = [], body = null } = {}) {
  return new Promise((resolve, reject) => {
    // With a raw header list node:http adds no Host header of its own.
    const hasHost = headers.some(([name]) => name.toLowerCase() === 'host');
    const flat = [...(hasHost ? [] : [['Host', new URL(url).host]]), ...headers].flatMap(([name, value]) => [name, value]);
    if (body !== null) flat.push('Content-Length', String(Buffer.byteLength(body)));
    const req = http.request(url, { method, headers: flat, agent: false }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => {
        const bytes = Buffer.concat(chunks);
        resolve({
          status: res.statusCode,
          headers: res.headers,
          rawHeaders: res.rawHeaders,
          body: bytes,
          text: () => bytes.toString('utf8'),
          json: () => JSON.parse(bytes.toString('utf8')),
        });
      });
    });
    req.on('error', reject);
    req.end(body === null ? undefined : body);
  });
}

class Client {
  constructor(service) {
    this.service = service;
    this.cookies = new Map();
  }

  get token() {
    const raw = this.cookies.get('XSRF-TOKEN');
    return raw === undefined ? '' : decodeURIComponent(raw);
  }

  async request(path, { origin = this.service.baseOrigin, method = 'GET', headers = [], body = null } = {}) {
    const sent = [...headers];
    if (this.cookies.size) sent.push(['Cookie', [...this.cookies].map(([n, v]) => `${n}=${v}`).join('; ')]);
    const reply = await rawRequest(`${origin}${path}`, { method, headers: sent, body });
    for (const line of [].concat(reply.headers['set-cookie'] || [])) {
      const [pair] = line.split(';');
      const eq = pair.indexOf('=');
      this.cookies.set(pair.slice(0, eq), pair.slice(eq + 1));
    }
    return reply;
  }

  // A JSON POST as the desktop app sends it, with the current decoded token.
  postJson(path, value, extraHeaders = []) {
    return this.request(path, {
      method: 'POST',
      headers: [['X-XSRF-TOKEN', this.token], ['X-Requested-With', 'XMLHttpRequest'], ['Accept', 'application/json'],
        ['Content-Type', 'application/json'], ...extraHeaders],
      body: value === undefined ? null : JSON.stringify(value),
    });
  }

  async signIn() {
    await this.request('/en', { headers: [['Accept', 'text/html']] });
    const { email, password } = this.service.account;
    const reply = await this.postJson('/login', { email, password });
    if (reply.status !== 200) throw new Error(`sign-in answered ${reply.status}`);
    return this;
  }
}

function multipartBody(fileName, bytes, boundary = 'test-boundary-7MA4YWxkTrZu0gW') {
  const head = `--${boundary}\r\nContent-Disposition: form-data; name="file"; filename="${fileName}"\r\n`
    + 'Content-Type: application/pdf\r\n\r\n';
  return {
    contentType: `multipart/form-data; boundary=${boundary}`,
    body: Buffer.concat([Buffer.from(head), bytes, Buffer.from(`\r\n--${boundary}--\r\n`)]),
  };
}

function pdfBytes(label) {
  return Buffer.from(`%PDF-1.4\n% ${label}\n1 0 obj << /Type /Catalog >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n`);
}

async function upload(client, fileName, bytes) {
  const form = multipartBody(fileName, bytes);
  return client.request('/en/document/upload', {
    method: 'POST',
    headers: [['Accept', 'application/json'], ['X-XSRF-TOKEN', client.token], ['X-Requested-With', 'XMLHttpRequest'],
      ['Content-Type', form.contentType]],
    body: form.body,
  });
}

module.exports = { startService, rawRequest, Client, multipartBody, pdfBytes, upload };
