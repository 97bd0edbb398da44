// The stand-in service (tools/local-service) for a suite, reached through a gate that can
// hold a request while the test looks at the page, with the stand-in's test controls: the
// record of the requests it received, scripted replies and the last e-mailed code.

import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { after, before } from 'node:test';

import { waitFor } from './app.mjs';
import { startGate } from './http_server.mjs';

const { startLocalService } = createRequire(import.meta.url)('../../../tools/local-service/lib/server.js');

async function control(service, method, path, body) {
  const reply = await fetch(`${service.baseOrigin}/__test/${path}`, {
    method,
    headers: body === undefined ? {} : { 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  assert.ok(reply.ok, `test control ${method} ${path}: ${reply.status}`);
  return reply.status === 204 ? null : reply.json();
}

// Call at the top of a suite; the service and its gate run for the whole suite.
export function standInService() {
  const standIn = {
    service: null,
    gate: null,
    get account() { return this.service.account; },
    // The service origin the application is given: the gate's.
    get origin() { return this.gate.origin; },
    env() {
      return { LUMIVANE_BASE_URL: this.gate.origin, LUMIVANE_EDITOR_URL: this.service.editorOrigin };
    },
    // What reached the service origin, oldest first, as "METHOD /path?query" with the body.
    async requests() {
      const { requests } = await control(this.service, 'GET', 'requests?origin=base');
      return requests.map((request) => ({ line: `${request.method} ${request.url}`, body: request.body }));
    },
    clearRequests() {
      return control(this.service, 'DELETE', 'requests');
    },
    // The next request for `plan.path` gets the scripted reply (see the stand-in's README).
    scriptReply(plan) {
      return control(this.service, 'POST', 'replies', plan);
    },
    clearReplies() {
      return control(this.service, 'DELETE', 'replies');
    },
    lastCode() {
      return waitFor('the e-mailed code', async () => (await control(this.service, 'GET', 'last-code')).code);
    },
    // Signs the account in through the page bridge, as the sign-in page would.
    async signIn(app) {
      const answer = await app.invokeAcrossNavigation('login', { email: this.account.email, password: this.account.password });
      if (answer !== null) assert.equal(answer.ok && answer.value.ok, true, JSON.stringify(answer));
    },
  };
  before(async () => {
    standIn.service = await startLocalService({ log: () => {} });
    standIn.gate = await startGate(standIn.service.baseOrigin);
  });
  after(async () => {
    await standIn.gate.close();
    await standIn.service.close();
  });
  return standIn;
}
