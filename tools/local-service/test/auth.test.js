'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { startService, Client } = require('../test-support/client');

function setCookie(reply, name) {
  return [].concat(reply.headers['set-cookie'] || []).find((line) => line.startsWith(`${name}=`));
}

test('the /en page hands out a percent-encoded XSRF token and an HttpOnly session cookie', async (t) => {
  const service = await startService(t);
  const client = new Client(service);
  const reply = await client.request('/en', { headers: [['Accept', 'text/html']] });
  assert.equal(reply.status, 200);
  assert.match(reply.headers['content-type'], /^text\/html/);

  const xsrf = setCookie(reply, 'XSRF-TOKEN');
  assert.match(xsrf, /^XSRF-TOKEN=[^;]*%3D; /, 'the value ends in an escaped "="');
  assert.match(xsrf, /; Expires=[A-Z][a-z]{2}, \d\d [A-Z][a-z]{2} \d{4} \d\d:\d\d:\d\d GMT/);
  assert.match(xsrf, /; SameSite=Lax/);
  assert.doesNotMatch(xsrf, /HttpOnly/, 'pages must be able to read the token');

  const session = setCookie(reply, 'lumivane_session');
  assert.match(session, /; Expires=/);
  assert.match(session, /; HttpOnly/);
  assert.match(session, /; SameSite=Lax/);
});

test('every state-changing account request wants the decoded token of its own session', async (t) => {
  const service = await startService(t);
  const paths = ['/login', '/login/send-code', '/login/verify-code', '/logout', '/desktop-app/handoff'];
  const cases = [
    { name: 'no header', token: () => null, expected: 419 },
    { name: 'empty header', token: () => '', expected: 419 },
    { name: 'the cookie value still encoded', token: (c) => c.cookies.get('XSRF-TOKEN'), expected: 419 },
    { name: 'another session\'s token', token: (c, other) => other.token, expected: 419 },
    { name: 'the decoded token', token: (c) => c.token, expected: 'not 419' },
  ];
  for (const path of paths) {
    for (const { name, token, expected } of cases) {
      const client = new Client(service);
      const other = new Client(service);
      await client.request('/en');
      await other.request('/en');
      const value = token(client, other);
      const headers = [['Accept', 'application/json'], ['Content-Type', 'application/json']];
      if (value !== null) headers.unshift(['X-XSRF-TOKEN', value]);
      const reply = await client.request(path, { method: 'POST', headers, body: '{}' });
      if (expected === 419) {
        assert.equal(reply.status, 419, `${path}, ${name}`);
        assert.deepEqual(reply.json(), { message: 'CSRF token mismatch.' });
      } else {
        assert.notEqual(reply.status, 419, `${path}, ${name}`);
      }
    }
  }
  const stranger = await new Client(service).postJson('/login', { email: 'a@b.example', password: 'x' });
  assert.equal(stranger.status, 419, 'no session at all');
});

test('password sign-in: 422 bodies, success with a renewed session, 429 after repeated failures', async (t) => {
  const service = await startService(t);
  const { email, password } = service.account;
  const client = new Client(service);
  await client.request('/en');

  const refusals = [
    { body: { email, password: 'wrong' }, errors: { email: ['These credentials do not match our records.'] } },
    { body: { email: 'nobody@lumivane.example', password }, errors: { email: ['These credentials do not match our records.'] } },
    { body: { email }, errors: { password: ['The password field is required.'] } },
    { body: { email: 'not-an-address', password }, errors: { email: ['The email field must be a valid email address.'] } },
  ];
  for (const { body, errors } of refusals) {
    const reply = await client.postJson('/login', body);
    assert.equal(reply.status, 422, JSON.stringify(body));
    assert.deepEqual(reply.json(), { message: Object.values(errors)[0][0], errors });
  }

  const before = client.cookies.get('lumivane_session');
  const ok = await client.postJson('/login', { email: ` ${email.toUpperCase()} `, password });
  assert.equal(ok.status, 200);
  assert.deepEqual(ok.json(), { isSubscribed: true });
  assert.ok(setCookie(ok, 'lumivane_session'));
  assert.notEqual(client.cookies.get('lumivane_session'), before, 'the session id changes at sign-in');
  const account = await client.request('/en/account', { headers: [['Accept', 'application/json'], ['X-Requested-With', 'XMLHttpRequest']] });
  assert.equal(account.status, 200);
  assert.equal(account.json().email, email);

  const fixated = new Client(service);
  fixated.cookies.set('lumivane_session', before);
  const stale = await fixated.request('/en/account', { headers: [['Accept', 'application/json']] });
  assert.equal(stale.status, 401, 'the id from before sign-in signs nobody in');

  const throttled = new Client(service);
  await throttled.request('/en');
  for (let i = 0; i < 5; i++) assert.equal((await throttled.postJson('/login', { email, password: 'nope' })).status, 422);
  const locked = await throttled.postJson('/login', { email, password });
  assert.equal(locked.status, 429, 'locked out even with the right password');
  assert.match(locked.headers['retry-after'], /^\d+$/);
});

test('code sign-in: the code is printed and readable by tests, works once, and wrong codes are refused', async (t) => {
  const service = await startService(t);
  const { email } = service.account;
  const client = new Client(service);
  await client.request('/en');

  const unknown = await client.postJson('/login/send-code', { email: 'nobody@lumivane.example' });
  assert.equal(unknown.status, 422);
  assert.deepEqual(Object.keys(unknown.json().errors), ['email']);
  assert.equal((await client.request('/__test/last-code')).status, 404);

  const sent = await client.postJson('/login/send-code', { email });
  assert.equal(sent.status, 200);
  const { code } = (await client.request('/__test/last-code')).json();
  assert.match(code, /^\d{6}$/);
  assert.ok(service.lines.includes(`[mail] sign-in code for ${email}: ${code}`));

  const wrongCode = String((Number(code) + 1) % 1_000_000).padStart(6, '0');
  const wrong = await client.postJson('/login/verify-code', { code: wrongCode, email });
  assert.equal(wrong.status, 422);
  assert.deepEqual(wrong.json(), {
    message: 'The provided code is invalid or has expired.',
    errors: { code: ['The provided code is invalid or has expired.'] },
  });

  const ok = await client.postJson('/login/verify-code', { code, email });
  assert.equal(ok.status, 200);
  assert.deepEqual(ok.json(), { isSubscribed: true });
  assert.equal((await client.postJson('/login/verify-code', { code, email })).status, 422, 'a code works once');
});

test('account check, sign-out and the browser hand-off', async (t) => {
  const service = await startService(t);
  const json = [['Accept', 'application/json'], ['X-Requested-With', 'XMLHttpRequest']];
  const client = new Client(service);
  await client.request('/en');
  assert.equal((await client.request('/en/account', { headers: json })).status, 401);
  assert.equal((await client.postJson('/desktop-app/handoff')).status, 401);

  await client.signIn();
  const handoff = await client.postJson('/desktop-app/handoff');
  assert.equal(handoff.status, 200);
  const { accessToken } = handoff.json();
  assert.equal(typeof accessToken, 'string');

  const browser = new Client(service);
  const query = new URLSearchParams({ tab: 'files', accessToken }).toString();
  const opened = await browser.request(`/en/pricing?${query}`);
  assert.equal(opened.status, 302);
  assert.equal(opened.headers.location, '/en/pricing?tab=files', 'the token leaves the address');
  assert.equal((await browser.request('/en/account', { headers: json })).status, 200, 'the browser is signed in');
  const again = await new Client(service).request(`/en/pricing?${query}`);
  assert.equal(again.status, 200, 'a token works once');

  const oldToken = client.token;
  const out = await client.postJson('/logout');
  assert.equal(out.status, 204);
  assert.notEqual(client.token, oldToken, 'sign-out starts a session with a new token');
  assert.equal((await client.request('/en/account', { headers: json })).status, 401);
  const page = await client.request('/en/account', { headers: [['Accept', 'text/html']] });
  assert.equal(page.status, 200, 'a browser asking for the account page gets the site page');
  assert.match(page.text(), /id="sign-in"/);
});
