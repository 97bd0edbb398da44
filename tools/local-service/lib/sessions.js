'use strict';
// Server-side sessions in the manner of a PHP site: an HttpOnly session cookie
// names a record that holds the signed-in account and the anti-forgery token;
// the token also goes out as the readable cookie "XSRF-TOKEN", percent-encoded.

const crypto = require('node:crypto');
const { appendSetCookie, parseCookies, serializeCookie } = require('./http-util');
const { readJsonFile, writeJsonFile } = require('./json-file');

const SESSION_COOKIE = 'lumivane_session';
const XSRF_COOKIE = 'XSRF-TOKEN';
const SESSION_LIFETIME_MS = 14 * 24 * 3600 * 1000;

// 32 random bytes give a base64 text that ends in "=" and may hold "+" and "/",
// so the cookie value always needs percent-decoding before it is sent back.
function newToken() {
  return crypto.randomBytes(32).toString('base64');
}

function newSessionId() {
  return crypto.randomBytes(30).toString('base64url');
}

class SessionStore {
  constructor(file) {
    this.file = file;
    this.sessions = new Map();
    for (const record of readJsonFile(file, [])) {
      if (record.expiresAt > Date.now()) this.sessions.set(record.id, record);
    }
  }

  // The session the request's cookie names, or null when it is unknown or over.
  find(req) {
    const id = parseCookies(req.headers.cookie).get(SESSION_COOKIE);
    const session = id === undefined ? undefined : this.sessions.get(id);
    if (!session) return null;
    if (session.expiresAt <= Date.now()) {
      this.sessions.delete(id);
      return null;
    }
    return session;
  }

  findOrCreate(req) {
    return this.find(req) || this.create(null);
  }

  create(account) {
    const session = {
      id: newSessionId(),
      token: newToken(),
      account,
      expiresAt: Date.now() + SESSION_LIFETIME_MS,
    };
    this.sessions.set(session.id, session);
    this.save();
    return session;
  }

  // Sign-in gives the session a fresh id (so an id known before sign-in is
  // worth nothing after it) and keeps its token.
  signIn(session, account) {
    this.sessions.delete(session.id);
    const renewed = { ...session, id: newSessionId(), account, expiresAt: Date.now() + SESSION_LIFETIME_MS };
    this.sessions.set(renewed.id, renewed);
    this.save();
    return renewed;
  }

  destroy(session) {
    this.sessions.delete(session.id);
    this.save();
  }

  save() {
    const now = Date.now();
    writeJsonFile(this.file, [...this.sessions.values()].filter((s) => s.expiresAt > now));
  }
}

function issueSessionCookies(res, session) {
  const expires = new Date(session.expiresAt);
  appendSetCookie(res, serializeCookie(XSRF_COOKIE, encodeURIComponent(session.token), { expires }));
  appendSetCookie(res, serializeCookie(SESSION_COOKIE, session.id, { expires, httpOnly: true }));
}

// The header must carry the session's own token, decoded from the cookie.
function xsrfMatches(req, session) {
  const sent = req.headers['x-xsrf-token'];
  if (!session || typeof sent !== 'string' || sent === '') return false;
  const a = Buffer.from(sent);
  const b = Buffer.from(session.token);
  return a.length === b.length && crypto.timingSafeEqual(a, b);
}

module.exports = { SessionStore, issueSessionCookies, xsrfMatches, SESSION_COOKIE, XSRF_COOKIE };
