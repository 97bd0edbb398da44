'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { startService, Client, pdfBytes, upload } = require('../test-support/client');
const { crc32 } = require('../lib/zip');

const JSON_AJAX = [['Accept', 'application/json'], ['X-Requested-With', 'XMLHttpRequest']];

function download(client, uuid, { query = '', origin = null } = {}) {
  const headers = [['Accept', 'application/pdf'], ['X-Requested-With', 'XMLHttpRequest'], ['X-XSRF-TOKEN', client.token]];
  if (origin) headers.push(['Origin', origin]);
  return client.request(`/api/document/${uuid}/download${query}`, { headers });
}

test('upload, recent documents and download round trip', async (t) => {
  const service = await startService(t);
  const client = await new Client(service).signIn();
  const first = pdfBytes('first');
  const second = pdfBytes('second');

  const up1 = await upload(client, 'Résumé.pdf', first);
  assert.equal(up1.status, 200);
  const { uuid } = up1.json();
  assert.match(uuid, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  const up2 = await upload(client, 'notes', second);
  assert.equal(up2.status, 200);

  const recent = await client.request('/en/document/recent?limit=50', { headers: [...JSON_AJAX, ['Origin', service.baseOrigin]] });
  assert.equal(recent.status, 200);
  const { documents } = recent.json();
  assert.deepEqual(documents.map((d) => [d.name, d.name_with_extension, d.size]),
    [['notes', 'notes.pdf', second.length], ['Résumé', 'Résumé.pdf', first.length]], 'newest first');
  assert.deepEqual(Object.keys(documents[1]), ['uuid', 'name', 'name_with_extension', 'size', 'created_at']);
  assert.equal(documents[1].uuid, uuid);
  assert.match(documents[1].created_at, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z$/);
  const one = await client.request('/en/document/recent?limit=1', { headers: JSON_AJAX });
  assert.equal(one.json().documents.length, 1);

  const got = await download(client, uuid);
  assert.equal(got.status, 200);
  assert.equal(got.headers['content-type'], 'application/pdf');
  assert.equal(got.headers['content-disposition'], 'attachment; filename="R_sum_.pdf"; filename*=UTF-8\'\'R%C3%A9sum%C3%A9.pdf');
  assert.deepEqual(got.body, first);
});

test('document requests are refused with the statuses clients read', async (t) => {
  const service = await startService(t, { uploadLimit: 4096 });
  const owner = await new Client(service).signIn();
  const { uuid } = (await upload(owner, 'a.pdf', pdfBytes('a'))).json();
  const signedOut = new Client(service);
  await signedOut.request('/en');
  const badToken = await new Client(service).signIn();
  badToken.cookies.set('XSRF-TOKEN', 'forged%3D');

  const cases = [
    { name: 'upload signed out', run: () => upload(signedOut, 'a.pdf', pdfBytes('x')), status: 401 },
    { name: 'upload with a forged token', run: () => upload(badToken, 'a.pdf', pdfBytes('x')), status: 419 },
    { name: 'upload above the limit', run: () => upload(owner, 'big.pdf', Buffer.concat([pdfBytes('x'), Buffer.alloc(5000)])), status: 413 },
    { name: 'upload of no PDF', run: () => upload(owner, 'a.pdf', Buffer.from('hello')), status: 422 },
    { name: 'recent signed out', run: () => signedOut.request('/en/document/recent?limit=50', { headers: JSON_AJAX }), status: 401 },
    { name: 'download signed out', run: () => download(signedOut, uuid), status: 401 },
    { name: 'download of an unknown uuid', run: () => download(owner, '00000000-0000-4000-8000-000000000000'), status: 404 },
    { name: 'export to an unknown format', run: () => download(owner, uuid, { query: '?format=exe' }), status: 422 },
  ];
  for (const { name, run, status } of cases) {
    const reply = await run();
    assert.equal(reply.status, status, name);
    assert.equal(typeof reply.json().message, 'string', name);
  }
  const form = (await upload(owner, 'a.pdf', Buffer.from('hello'))).json();
  assert.deepEqual(form.errors, { file: ['The file field must be a file of type: pdf.'] });
});

test('a document larger than one read of its file comes whole, under its own length', async (t) => {
  const service = await startService(t);
  const client = await new Client(service).signIn();
  const large = Buffer.concat([pdfBytes('large'), require('node:crypto').randomBytes(3 * 1024 * 1024 + 17)]);
  const { uuid } = service.app.documents.add(service.account.email, 'large.pdf', large);
  for (const path of [`/api/document/${uuid}/download`, `/api/document/${uuid}/content`]) {
    const got = path.endsWith('/download') ? await download(client, uuid) : await client.request(path, { headers: [['Accept', 'application/pdf']] });
    assert.equal(got.status, 200, path);
    assert.equal(got.headers['content-length'], String(large.length), path);
    assert.ok(got.body.equals(large), `${path}: the bytes differ`);
  }
});

test("the editor's save and autosave change what a download returns, across origins", async (t) => {
  const service = await startService(t);
  const client = await new Client(service).signIn();
  const { uuid } = (await upload(client, 'doc.pdf', pdfBytes('original'))).json();
  const fromEditor = [['Origin', service.editorOrigin], ['Referer', `${service.editorOrigin}/en/${uuid}`]];

  const preflight = await client.request(`/en/document/${uuid}`, {
    method: 'OPTIONS',
    headers: [...fromEditor, ['Access-Control-Request-Method', 'PUT'], ['Access-Control-Request-Headers', 'content-type,x-xsrf-token']],
  });
  assert.equal(preflight.status, 204);
  assert.equal(preflight.headers['access-control-allow-origin'], service.editorOrigin);
  assert.equal(preflight.headers['access-control-allow-credentials'], 'true');
  assert.match(preflight.headers['access-control-allow-methods'], /\bPUT\b/);
  assert.match(preflight.headers['access-control-allow-headers'], /X-XSRF-TOKEN/);

  const edited = pdfBytes('stamped once');
  const saved = await client.request(`/en/document/${uuid}`, {
    method: 'PUT',
    headers: [...fromEditor, ['Content-Type', 'application/pdf'], ['X-XSRF-TOKEN', client.token], ...JSON_AJAX],
    body: edited,
  });
  assert.equal(saved.status, 200);
  assert.equal(saved.json().ok, true);
  assert.equal(saved.headers['access-control-allow-origin'], service.editorOrigin);
  assert.deepEqual((await download(client, uuid)).body, edited);

  const autosaved = pdfBytes('stamped twice');
  const posted = await client.request(`/api/document/${uuid}/html`, {
    method: 'POST',
    headers: [...fromEditor, ['Content-Type', 'application/json'], ['X-XSRF-TOKEN', client.token], ...JSON_AJAX],
    body: JSON.stringify({ html: '<div></div>', pdf: autosaved.toString('base64') }),
  });
  assert.equal(posted.status, 200);
  const got = await download(client, uuid, { origin: service.editorOrigin });
  assert.deepEqual(got.body, autosaved);
  assert.equal(got.headers['access-control-allow-origin'], service.editorOrigin);
  assert.equal(got.headers['access-control-expose-headers'], 'Content-Disposition');

  const noToken = await client.request(`/en/document/${uuid}`, {
    method: 'PUT', headers: [...fromEditor, ['Content-Type', 'application/pdf']], body: pdfBytes('x'),
  });
  assert.equal(noToken.status, 419);
  assert.deepEqual((await download(client, uuid)).body, autosaved, 'a refused save changes nothing');

  const foreign = await download(client, uuid, { origin: 'http://127.0.0.1:1' });
  assert.equal(foreign.headers['access-control-allow-origin'], undefined, 'no CORS for other origins');
});

test('export is a ZIP archive that holds the document under its own name', async (t) => {
  const service = await startService(t);
  const client = await new Client(service).signIn();
  const bytes = pdfBytes('export me');
  const { uuid } = (await upload(client, 'report.pdf', bytes)).json();

  const reply = await download(client, uuid, { query: '?format=zip' });
  assert.equal(reply.status, 200);
  assert.equal(reply.headers['content-type'], 'application/zip');
  assert.match(reply.headers['content-disposition'], /^attachment; filename="report\.zip"/);
  const zip = reply.body;
  assert.equal(zip.readUInt32LE(0), 0x04034b50);
  const nameLength = zip.readUInt16LE(26);
  assert.equal(zip.subarray(30, 30 + nameLength).toString(), 'report.pdf');
  assert.deepEqual(zip.subarray(30 + nameLength, 30 + nameLength + bytes.length), bytes);
  assert.equal(zip.readUInt32LE(14), crc32(bytes));
  assert.equal(crc32(Buffer.from('123456789')), 0xcbf43926, 'the standard CRC-32 check value');
  assert.equal(zip.readUInt32LE(zip.length - 22), 0x06054b50);
});

test('an upload above the limit that waits for "100 Continue" is refused before its body is sent', async (t) => {
  const service = await startService(t, { uploadLimit: 4096 });
  const { port } = new URL(service.baseOrigin);
  const head = await new Promise((resolve, reject) => {
    const socket = require('node:net').connect(Number(port), '127.0.0.1', () => {
      socket.write('POST /en/document/upload HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; boundary=x\r\n'
        + 'Content-Length: 100000\r\nExpect: 100-continue\r\n\r\n');
    });
    let text = '';
    socket.on('data', (chunk) => { text += chunk; });
    socket.on('end', () => resolve(text));
    socket.on('error', reject);
  });
  assert.match(head, /^HTTP\/1\.1 413 /);
  assert.doesNotMatch(head, /100 Continue/);
  const [entry] = (await new Client(service).request('/__test/requests')).json().requests;
  assert.equal(entry.url, '/en/document/upload');
});
