'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const net = require('node:net');
const { startService, rawRequest, Client } = require('../test-support/client');

// Writes the request bytes exactly as given and reads until the server closes.
function socketExchange(origin, text) {
  const { hostname, port } = new URL(origin);
  return new Promise((resolve, reject) => {
    const socket = net.connect(Number(port), hostname, () => socket.end(text));
    const chunks = [];
    socket.on('data', (c) => chunks.push(c));
    socket.on('end', () => resolve(Buffer.concat(chunks).toString('latin1')));
    socket.on('error', reject);
  });
}

function script(service, plan) {
  return rawRequest(`${service.baseOrigin}/__test/replies`, {
    method: 'POST', headers: [['Content-Type', 'application/json']], body: JSON.stringify(plan),
  });
}

async function recorded(service, query = '') {
  return (await rawRequest(`${service.baseOrigin}/__test/requests${query}`)).json().requests;
}

test('requests are recorded raw: header order and spelling, body size, both origins', async (t) => {
  const service = await startService(t);
  await socketExchange(service.baseOrigin, 'POST /login?x=1 HTTP/1.1\r\nHost: 127.0.0.1\r\nx-xsrf-token: abc\r\n'
    + 'X-Requested-With: XMLHttpRequest\r\nAccept: application/json\r\nX-Dup: 1\r\nX-Dup: 2\r\n'
    + 'Content-Type: application/json\r\nContent-Length: 7\r\nConnection: close\r\n\r\n{"a":1}');
  await rawRequest(`${service.editorOrigin}/en/00000000-0000-4000-8000-000000000000`);

  const [login, editor] = await recorded(service);
  assert.equal(login.origin, 'base');
  assert.equal(login.method, 'POST');
  assert.equal(login.url, '/login?x=1');
  assert.deepEqual(login.headers, [['Host', '127.0.0.1'], ['x-xsrf-token', 'abc'], ['X-Requested-With', 'XMLHttpRequest'],
    ['Accept', 'application/json'], ['X-Dup', '1'], ['X-Dup', '2'], ['Content-Type', 'application/json'],
    ['Content-Length', '7'], ['Connection', 'close']]);
  assert.equal(login.bodySize, 7);
  assert.equal(login.body, '{"a":1}');
  assert.equal(editor.origin, 'editor');
  assert.deepEqual((await recorded(service, '?origin=editor')).map((r) => r.seq), [editor.seq]);

  assert.equal((await rawRequest(`${service.baseOrigin}/__test/requests`, { method: 'DELETE' })).status, 204);
  assert.deepEqual(await recorded(service), [], 'cleared, and the controls themselves are not recorded');
});

test('the test controls refuse requests from web pages', async (t) => {
  const service = await startService(t);
  const fromPage = await rawRequest(`${service.baseOrigin}/__test/requests`, { headers: [['Origin', service.editorOrigin]] });
  assert.equal(fromPage.status, 403);
  assert.equal(fromPage.headers['access-control-allow-origin'], undefined);
  const asForm = await rawRequest(`${service.baseOrigin}/__test/replies`, {
    method: 'POST', headers: [['Content-Type', 'text/plain']], body: '{"path":"/en","status":500}',
  });
  assert.equal(asForm.status, 403);
  assert.equal((await rawRequest(`${service.baseOrigin}/en`)).status, 200, 'no reply was scripted');
});

test('a scripted reply answers the next matching request once, with its status, headers and body', async (t) => {
  const service = await startService(t);
  assert.equal((await script(service, { path: '/en/account', method: 'GET', status: 503, headers: [['X-One', 'a'], ['Set-Cookie', 'a=1'], ['Set-Cookie', 'b=2']], body: 'down' })).status, 201);
  assert.equal((await script(service, { path: '/en/account', method: 'POST', status: 500 })).status, 201);
  assert.equal((await script(service, { path: '/nowhere' , status: 99 })).status, 400, 'a status must be a real one');

  const first = await rawRequest(`${service.baseOrigin}/en/account`, { headers: [['Accept', 'application/json']] });
  assert.equal(first.status, 503);
  assert.equal(first.text(), 'down');
  assert.deepEqual(first.headers['set-cookie'], ['a=1', 'b=2']);
  assert.deepEqual(first.rawHeaders.slice(0, 6), ['X-One', 'a', 'Set-Cookie', 'a=1', 'Set-Cookie', 'b=2']);
  const second = await rawRequest(`${service.baseOrigin}/en/account`, { headers: [['Accept', 'application/json']] });
  assert.equal(second.status, 401, 'the script was used up; the POST script waits for a POST');

  await script(service, { path: '/en/document/recent', json: { documents: null } });
  const json = await rawRequest(`${service.baseOrigin}/en/document/recent?limit=50`);
  assert.equal(json.headers['content-type'], 'application/json');
  assert.deepEqual(json.json(), { documents: null });
});

test('a scripted redirect chain takes exactly the hops asked for', async (t) => {
  const service = await startService(t);
  const client = await new Client(service).signIn();

  async function follow(path) {
    const statuses = [];
    let reply = await client.request(path, { headers: [['Accept', 'application/json']] });
    while (reply.status >= 300 && reply.status < 400) {
      statuses.push(reply.status);
      const next = new URL(reply.headers.location, service.baseOrigin);
      reply = await client.request(next.pathname + next.search, { headers: [['Accept', 'application/json']] });
    }
    return { hops: statuses.length, statuses, reply };
  }

  await script(service, { path: '/en/account', redirects: 3 });
  const toReal = await follow('/en/account');
  assert.deepEqual(toReal.statuses, [302, 302, 302]);
  assert.equal(toReal.reply.status, 200, 'the chain ends at the real endpoint');

  await script(service, { path: '/en/account', redirects: 6, status: 418, body: 'teapot', redirectStatus: 307 });
  const toScripted = await follow('/en/account');
  assert.deepEqual(toScripted.statuses, [307, 307, 307, 307, 307, 307]);
  assert.deepEqual([toScripted.reply.status, toScripted.reply.text()], [418, 'teapot']);
  assert.equal((await follow('/en/account')).hops, 0, 'used up');

  await script(service, { path: '/en/account', redirects: 1, status: 204 });
  const single = await follow('/en/account');
  assert.deepEqual([single.hops, single.reply.status], [1, 204]);
});

test('a scripted reply can wait, or drop the connection without answering', async (t) => {
  const service = await startService(t);
  await script(service, { path: '/en', delayMs: 300, status: 200, body: 'late' });
  const started = performance.now();
  const late = await rawRequest(`${service.baseOrigin}/en`);
  assert.ok(performance.now() - started >= 290, 'the reply waited');
  assert.equal(late.text(), 'late');

  await script(service, { path: '/login', method: 'POST', drop: true });
  await assert.rejects(rawRequest(`${service.baseOrigin}/login`, { method: 'POST', body: '{}' }), /socket hang up|ECONNRESET/);
  const entry = (await recorded(service)).at(-1);
  assert.equal(entry.url, '/login', 'a dropped request is still recorded');

  assert.equal((await rawRequest(`${service.baseOrigin}/__test/replies`, { method: 'DELETE' })).status, 204);
});
