'use strict';
// The service's own HTML pages. Like any site built on server sessions, each
// page starts a session when there is none and hands out both cookies, so
// GET /en is what a client loads to obtain "XSRF-TOKEN".

const { send, sendHtml } = require('./http-util');
const { issueSessionCookies } = require('./sessions');
const { findAccount } = require('./accounts');
const { publicRecord } = require('./document-store');
const { redeemHandoffToken } = require('./auth-routes');
const pages = require('./pages');

// A page opened with a valid hand-off token signs this browser in and
// reloads itself without the token, so the token never stays in the address.
function signInWithHandoff(ctx, session) {
  const { app, res, url } = ctx;
  const token = url.searchParams.get('accessToken');
  if (token === null) return false;
  const email = redeemHandoffToken(app, token);
  if (!email) return false;
  if (session) app.sessions.destroy(session);
  issueSessionCookies(res, app.sessions.create(email));
  url.searchParams.delete('accessToken');
  send(res, 302, { Location: url.pathname + url.search, 'Cache-Control': 'no-store' }, null);
  return true;
}

// Only the stand-in's own origins are followed after sign-in.
function safeNext(app, next) {
  if (!next) return null;
  return [app.baseOrigin, app.editorOrigin].some((origin) => next.startsWith(`${origin}/`)) ? next : null;
}

function sitePage(ctx) {
  const { app, req, res, url } = ctx;
  const found = app.sessions.find(req);
  if (signInWithHandoff(ctx, found)) return;
  const session = found || app.sessions.create(null);
  issueSessionCookies(res, session);
  const account = session.account ? findAccount(session.account) : null;
  sendHtml(res, 200, pages.sitePage({
    path: url.pathname,
    account,
    documents: account ? app.documents.recent(account.email, 50).map(publicRecord) : [],
    editorOrigin: app.editorOrigin,
    next: safeNext(app, url.searchParams.get('next')),
  }));
}

function webViewer(ctx, [, uuid]) {
  const { app, req, res } = ctx;
  const found = app.sessions.find(req);
  if (signInWithHandoff(ctx, found)) return;
  issueSessionCookies(res, found || app.sessions.create(null));
  sendHtml(res, 200, pages.documentPage({ mode: 'viewer', uuid, serviceOrigin: app.baseOrigin }));
}

const routes = [
  { method: 'GET', path: /^\/en\/web-viewer\/([0-9a-fA-F-]{36})$/, handler: webViewer },
];

module.exports = { routes, sitePage };
