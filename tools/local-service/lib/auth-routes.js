'use strict';
// The account endpoints: password and e-mailed-code sign-in, the account
// check, sign-out and the one-time token that signs a browser in.

const crypto = require('node:crypto');
const { sendJson, send, jsonFields } = require('./http-util');
const { issueSessionCookies, xsrfMatches } = require('./sessions');
const { findAccount } = require('./accounts');

const EMAIL_PATTERN = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;
const HANDOFF_LIFETIME_MS = 2 * 60 * 1000;

const MESSAGES = {
  sessionExpired: 'CSRF token mismatch.',
  badCredentials: 'These credentials do not match our records.',
  unknownEmail: "We can't find a user with that email address.",
  badCode: 'The provided code is invalid or has expired.',
  codeSent: 'We have emailed your sign-in code.',
  unauthenticated: 'Unauthenticated.',
};

function wantsJson(req) {
  return req.headers['x-requested-with'] === 'XMLHttpRequest' || /application\/json/.test(req.headers.accept || '');
}

function signedInAccount(app, req) {
  const session = app.sessions.find(req);
  return session && session.account ? findAccount(session.account) : null;
}

function refuseSessionExpired(res) {
  sendJson(res, 419, { message: MESSAGES.sessionExpired });
}

function refuseUnauthenticated(res) {
  sendJson(res, 401, { message: MESSAGES.unauthenticated });
}

// A validation failure in the shape form front ends read: the first message
// overall, and every field with its list of messages.
function refuseInvalid(res, errors) {
  sendJson(res, 422, { message: Object.values(errors)[0][0], errors });
}

function requiredErrors(form, fields) {
  const errors = {};
  for (const [field, kind] of Object.entries(fields)) {
    const value = form[field];
    if (typeof value !== 'string' || value.trim() === '') errors[field] = [`The ${field} field is required.`];
    else if (kind === 'email' && !EMAIL_PATTERN.test(value.trim())) {
      errors[field] = [`The ${field} field must be a valid email address.`];
    }
  }
  return Object.keys(errors).length ? errors : null;
}

// Answers 429 and true while the key is locked out.
function refuseWhenThrottled(app, res, key) {
  const wait = app.limiter.retryAfter(key);
  if (!wait) return false;
  sendJson(res, 429, { message: `Too many attempts. Please try again in ${wait} seconds.` }, { 'Retry-After': String(wait) });
  return true;
}

function throttleKey(kind, req, email) {
  return `${kind}|${String(email || '').trim().toLowerCase()}|${req.socket.remoteAddress}`;
}

function completeSignIn(app, res, session, account) {
  const renewed = app.sessions.signIn(session, account.email);
  issueSessionCookies(res, renewed);
  sendJson(res, 200, { isSubscribed: account.isSubscribed });
}

// The two sign-ins share their ladder: token, lock-out, validation, then the
// credential check, whose failures count towards the lock-out.
function signIn({ app, req, res, body }, { kind, fields, accepts, failure }) {
  const session = app.sessions.find(req);
  if (!xsrfMatches(req, session)) return refuseSessionExpired(res);
  const form = jsonFields(body);
  const key = throttleKey(kind, req, form.email);
  if (refuseWhenThrottled(app, res, key)) return;
  const errors = requiredErrors(form, fields);
  if (errors) return refuseInvalid(res, errors);
  const account = findAccount(form.email);
  if (!account || !accepts(app, account, form)) {
    app.limiter.hit(key);
    return refuseInvalid(res, failure);
  }
  app.limiter.clear(key);
  completeSignIn(app, res, session, account);
}

function login(ctx) {
  signIn(ctx, {
    kind: 'login',
    fields: { email: 'email', password: 'text' },
    accepts: (app, account, form) => form.password === account.password,
    failure: { email: [MESSAGES.badCredentials] },
  });
}

function sendCode({ app, req, res, body }) {
  const session = app.sessions.find(req);
  if (!xsrfMatches(req, session)) return refuseSessionExpired(res);
  const form = jsonFields(body);
  // Every request counts here: each one would send a mail.
  const key = throttleKey('send-code', req, form.email);
  if (refuseWhenThrottled(app, res, key)) return;
  app.limiter.hit(key);
  const errors = requiredErrors(form, { email: 'email' });
  if (errors) return refuseInvalid(res, errors);
  const account = findAccount(form.email);
  if (!account) return refuseInvalid(res, { email: [MESSAGES.unknownEmail] });
  const code = app.codes.issue(account.email);
  app.log(`[mail] sign-in code for ${account.email}: ${code}`);
  sendJson(res, 200, { message: MESSAGES.codeSent });
}

function verifyCode(ctx) {
  signIn(ctx, {
    kind: 'verify-code',
    fields: { code: 'text', email: 'email' },
    accepts: (app, account, form) => app.codes.redeem(account.email, form.code),
    failure: { code: [MESSAGES.badCode] },
  });
}

// The JSON form of the account page; a browser asking for HTML gets the site page.
function account(ctx) {
  if (!wantsJson(ctx.req)) return ctx.app.sitePage(ctx);
  const current = signedInAccount(ctx.app, ctx.req);
  if (!current) return refuseUnauthenticated(ctx.res);
  sendJson(ctx.res, 200, { email: current.email, name: current.name, isSubscribed: current.isSubscribed });
}

// Ends the session and starts a fresh, signed-out one with a new token.
function logout({ app, req, res }) {
  const session = app.sessions.find(req);
  if (!xsrfMatches(req, session)) return refuseSessionExpired(res);
  app.sessions.destroy(session);
  issueSessionCookies(res, app.sessions.create(null));
  send(res, 204, {}, null);
}

function handoff({ app, req, res }) {
  const session = app.sessions.find(req);
  if (!xsrfMatches(req, session)) return refuseSessionExpired(res);
  if (!session.account) return refuseUnauthenticated(res);
  // Standard base64 on purpose: "+" and "/" must survive the form-encoding of the query.
  const token = crypto.randomBytes(24).toString('base64');
  app.handoffTokens.set(token, { account: session.account, expiresAt: Date.now() + HANDOFF_LIFETIME_MS });
  sendJson(res, 200, { accessToken: token });
}

// One use, within its lifetime; answers the account email or null.
function redeemHandoffToken(app, token) {
  const entry = app.handoffTokens.get(token);
  app.handoffTokens.delete(token);
  return entry && entry.expiresAt > Date.now() ? entry.account : null;
}

const routes = [
  { method: 'POST', path: /^\/login$/, handler: login },
  { method: 'POST', path: /^\/login\/send-code$/, handler: sendCode },
  { method: 'POST', path: /^\/login\/verify-code$/, handler: verifyCode },
  { method: 'GET', path: /^\/en\/account$/, handler: account },
  { method: 'POST', path: /^\/logout$/, handler: logout },
  { method: 'POST', path: /^\/desktop-app\/handoff$/, handler: handoff },
];

module.exports = {
  routes, signedInAccount, redeemHandoffToken, refuseSessionExpired, refuseUnauthenticated, refuseInvalid,
};
